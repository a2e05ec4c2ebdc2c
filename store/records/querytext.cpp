/*
 * Reads the short select, filter and sort texts into names and plain values, and writes a filter
 * text back from them. Each parser runs a Scanner over its text and asks for the parts in the
 * order of the form; a part that fits moves the position on. The parsers accept a text only when
 * nothing but blanks is left, and otherwise throw with the whole text in the message.
 */
#include "querytext.h"

#include "store/base/error.h"

namespace store {

namespace {

// A small cursor over the text; every read skips leading blanks.
class Scanner
{
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_text.size();
    }
    // A keyword, matched case-insensitively and as a whole word.
    bool keyword(QLatin1StringView word)
    {
        skipBlanks();
        // mid() gives a shorter text near the end, so the comparison fails there without reading
        // past it.
        if (m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = m_pos + word.size();
        // A '*' may follow directly, so "select*from t" is read, while "selected" is not taken for
        // the keyword.
        if (end < m_text.size() && !m_text.at(end).isSpace() && m_text.at(end) != QLatin1Char('*'))
            return false;
        m_pos = end;
        return true;
    }
    bool symbol(QChar c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        // Only blanks have been passed over, so the caller can try another symbol at the same
        // place.
        return false;
    }
    // A bare name up to a blank, '=', '<' or quote, or a [bracketed name].
    std::optional<QString> name()
    {
        skipBlanks();
        if (symbol(QLatin1Char('['))) {
            // Everything up to the first ']' belongs to the name, blanks and '=' too; a name
            // holding ']' cannot be written this way.
            const qsizetype close = m_text.indexOf(QLatin1Char(']'), m_pos);
            if (close < 0)
                return std::nullopt;
            QString n = m_text.mid(m_pos, close - m_pos);
            m_pos = close + 1;
            return n.isEmpty() ? std::nullopt : std::optional(n);
        }
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            // In class<>'x' the name stops at '<' and gives class, leaving the operator for
            // condition().
            if (c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
                break;
            ++m_pos;
        }
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }
    // A '...' literal with '' for a quote inside.
    std::optional<QString> literal()
    {
        if (!symbol(QLatin1Char('\'')))
            return std::nullopt;
        QString value;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c != QLatin1Char('\'')) {
                value += c;
                continue;
            }
            // Two quotes together stand for one and the text goes on; a single one ends it:
            // 'it''s' gives it's.
            if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('\'')) {
                value += c;
                ++m_pos;
                continue;
            }
            return value;
        }
        // The text ran out before the closing quote.
        return std::nullopt;
    }

private:
    // A reference, not a copy: the text must outlive the Scanner.
    const QString &m_text;
    qsizetype m_pos = 0;
};

// Reads name, operator and quoted value, and leaves the check for trailing text to the caller. A
// value without quotes, as in a=5, is refused.
std::optional<Condition> condition(Scanner &s)
{
    const auto column = s.name();
    if (!column)
        return std::nullopt;
    bool notEqual = false;
    if (s.symbol(QLatin1Char('<'))) {
        if (!s.symbol(QLatin1Char('>')))
            return std::nullopt;
        notEqual = true;
    } else if (!s.symbol(QLatin1Char('='))) {
        return std::nullopt;
    }
    const auto value = s.literal();
    if (!value)
        return std::nullopt;
    return Condition{*column, *value, notEqual};
}

} // namespace

SelectText parseSelect(const QString &text)
{
    Scanner s(text);
    SelectText result;
    if (s.keyword(QLatin1StringView("select")) && s.symbol(QLatin1Char('*')) && s.keyword(QLatin1StringView("from"))) {
        if (const auto table = s.name()) {
            result.table = *table;
            // Without a where the whole table is meant, and result.where stays empty.
            if (s.atEnd())
                return result;
            if (s.keyword(QLatin1StringView("where"))) {
                result.where = condition(s);
                if (result.where && s.atEnd())
                    return result;
            }
        }
    }
    throw Error(QStringLiteral("不能识别的查询语句：%1（应为 select * from 表名 [where 列名='值']）").arg(text));
}

Condition parseFilter(const QString &text)
{
    Scanner s(text);
    if (auto c = condition(s); c && s.atEnd())
        return *c;
    throw Error(QStringLiteral("不能识别的筛选条件：%1（应为 列名='值'）").arg(text));
}

std::optional<SortText> parseSort(const QString &text)
{
    Scanner s(text);
    if (s.atEnd())
        return std::nullopt;
    if (const auto column = s.name()) {
        SortText sort{*column, false};
        // The result for asc is not needed, as rising is the default. Any other word is left
        // unread and makes atEnd() fail, so "a b" is refused.
        if (s.keyword(QLatin1StringView("desc")))
            sort.descending = true;
        else
            s.keyword(QLatin1StringView("asc"));
        if (s.atEnd())
            return sort;
    }
    throw Error(QStringLiteral("不能识别的排序：%1（应为 列名 ASC 或 列名 DESC）").arg(text));
}

QString filterText(const QString &column, const QString &value, bool notEqual)
{
    QString v = value;
    // Doubled quotes are what literal() turns back into one.
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    // A name that would not read back bare goes in brackets.
    bool bracket = column.isEmpty() || column.startsWith(QLatin1Char('['));
    // These are the characters at which Scanner::name() ends a bare name, and the two lists must
    // agree: a column "a b" written bare would read back as a, so it becomes [a b].
    for (const QChar c : column)
        bracket = bracket || c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('\'') || c == QLatin1Char('"');
    const QString name = bracket ? QLatin1Char('[') + column + QLatin1Char(']') : column;
    return name + (notEqual ? QStringLiteral("<>'") : QStringLiteral("='")) + v + QLatin1Char('\'');
}

} // namespace store
