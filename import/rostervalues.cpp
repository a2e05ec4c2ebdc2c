#include "rostervalues.h"

#include "evaluation/measures.h"
#include "store/base/values.h"
#include "store/childchecks.h"

#include <QRegularExpression>

#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <optional>

namespace import {

namespace {

using F = store::RosterField;

// Full-width digits, letters and signs as their ASCII forms, the ideographic
// space as a space.
QString halfWidth(const QString &text)
{
    bool wide = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x3000 && (u == 0x3000 || u == 0x3002 || (u >= 0xFF01 && u <= 0xFF5E))) {
            wide = true;
            break;
        }
    }
    const bool padded = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    if (!wide)
        return padded ? text.trimmed() : text;
    QString half = text;
    for (QChar &c : half) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
        else if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() == 0x3002) // 。typed for a decimal point
            c = u'.';
    }
    return half.trimmed();
}

ValueRead refused(const QString &why)
{
    return ValueRead{{}, why, {}};
}

ValueRead accepted(const QVariant &value)
{
    return ValueRead{value, {}, {}};
}

QString cellText(const Cell &cell)
{
    return cell.kind == Cell::Kind::Number ? store::displayText(cell.number) : cell.text;
}

// A class or a name: one line of text. Blanks between Chinese characters
// (names lined up in a list: "王  芳") are not part of the name.
ValueRead readText(const Cell &cell, F field)
{
    QString text = halfWidth(cellText(cell));
    const auto breaksLine = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; };
    if (std::any_of(text.cbegin(), text.cend(), breaksLine))
        return refused(QStringLiteral("“%1”不是一行字").arg(shownVisibly(text)));
    if (field == F::Name && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); })) {
        static const QRegularExpression blanks(QStringLiteral("(?<=\\p{Han})\\s+(?=\\p{Han})"));
        text.remove(blanks);
        text = text.simplified();
    }
    if (text.size() > 50)
        return refused(QStringLiteral("超过 50 个字"));
    return accepted(text);
}

ValueRead readSex(const Cell &cell, bool chosenColumn)
{
    if (cell.text == u"男" || cell.text == u"女")
        return accepted(cell.text);
    const QString text = halfWidth(cellText(cell)).toLower();
    static const QStringList boys{QStringLiteral("男"), QStringLiteral("男性"), QStringLiteral("m"), QStringLiteral("male")};
    static const QStringList girls{QStringLiteral("女"), QStringLiteral("女性"), QStringLiteral("f"), QStringLiteral("female")};
    // 1 and 2 are the national code's (GB/T 2261.1), read only in a column
    // the user named as the sex.
    if (boys.contains(text) || (chosenColumn && text == QLatin1String("1")))
        return accepted(QStringLiteral("男"));
    if (girls.contains(text) || (chosenColumn && text == QLatin1String("2")))
        return accepted(QStringLiteral("女"));
    if (text == QLatin1String("1") || text == QLatin1String("2"))
        return refused(QStringLiteral("“%1”不是男或女；若 1 为男、2 为女，请用 --map 标题=性别 指定这一列").arg(text));
    return refused(QStringLiteral("“%1”不是男或女").arg(shownVisibly(text)));
}

QVariant birthMonth(int year, int month, int day = 1)
{
    if (year < 1900 || year > 2100 || !QDate(year, month, day).isValid())
        return {};
    return QStringLiteral("%1-%2").arg(year).arg(month);
}

// Year, month and day of a birth typed as text: 2021-03-15, 2021/3/15,
// 2021.3, 2021年3月, 2021年3月15日, 20210315, 202103 (the day 1 where none
// is given); a time of day after it is no part of it. None for other text.
std::optional<std::array<int, 3>> birthParts(QStringView text)
{
    if (const qsizetype blank = text.indexOf(u' '); blank > 0 && text.mid(blank + 1).contains(u':'))
        text = text.left(blank).trimmed();
    static const QString separators = QStringLiteral("-/.年月日 ");
    QVarLengthArray<int, 4> numbers, widths;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            int n = 0, width = 0;
            for (; i < text.size() && text[i].unicode() >= u'0' && text[i].unicode() <= u'9' && width < 9; ++i, ++width)
                n = n * 10 + (text[i].unicode() - u'0');
            numbers << n;
            widths << width;
        } else if (separators.contains(text[i]) && !numbers.isEmpty()) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    if (numbers.size() == 1 && widths[0] == 8)
        return std::array<int, 3>{numbers[0] / 10000, numbers[0] / 100 % 100, numbers[0] % 100};
    if (numbers.size() == 1 && widths[0] == 6)
        return std::array<int, 3>{numbers[0] / 100, numbers[0] % 100, 1};
    if ((numbers.size() == 2 || numbers.size() == 3) && widths[0] == 4 && widths[1] <= 2 && (numbers.size() == 2 || widths[2] <= 2))
        return std::array<int, 3>{numbers[0], numbers[1], numbers.size() == 3 ? numbers[2] : 1};
    return std::nullopt;
}

// A birth month a child can have: not after this month. One more than seven
// years before it is no kindergarten child's of today (or an old list's).
// typed gives the value as the user typed it, for a message.
template<typename Typed>
ValueRead childsBirth(int year, int month, const QVariant &value, const Typed &typed, const QDate &today)
{
    const int months = (today.year() - year) * 12 + today.month() - month;
    if (months < 0)
        return refused(QStringLiteral("“%1”还没有到").arg(typed()));
    if (months > 7 * 12)
        return ValueRead{value, {}, QStringLiteral("“%1”离今天已超过 7 年，请核对").arg(typed())};
    return accepted(value);
}

ValueRead readBirth(const Cell &cell, const QDate &today)
{
    if (cell.kind == Cell::Kind::Date) {
        const QVariant month = birthMonth(cell.date.year(), cell.date.month());
        const auto typed = [&] { return cell.date.toString(Qt::ISODate); };
        if (month.isNull())
            return refused(QStringLiteral("日期 %1 不是出生年月").arg(typed()));
        return childsBirth(cell.date.year(), cell.date.month(), month, typed, today);
    }
    QString text;
    if (cell.kind == Cell::Kind::Number) {
        const double n = cell.number;
        if (n == std::floor(n) && n >= 19000101 && n <= 21001231) {
            text = QString::number(qint64(n));
        } else if (n == std::floor(n) && n >= 190001 && n <= 210012) {
            text = QString::number(qint64(n));
        } else if (n != std::floor(n) && n > 1900 && n < 2101) {
            // 2021.3 typed into a number cell: 2021.10 became 2021.1.
            text = QString::number(n, 'f', 2);
            if (text.endsWith(QLatin1String("10")))
                return refused(QStringLiteral("%1 分不清是 1 月还是 10 月：请把这一列设为文本，或写成 2021-10 这样").arg(store::displayText(n)));
            if (text.endsWith(u'0'))
                text.chop(1);
        } else {
            return refused(QStringLiteral("%1 不是出生年月（如 2021-3、2021/3/15、2021年3月）").arg(store::displayText(n)));
        }
    } else {
        text = halfWidth(cell.text);
        // 2021.1 is what a number cell of 2021.10 becomes once saved as text.
        const bool oneOrTen = text.size() == 6 && text.endsWith(QLatin1String(".1"))
                              && std::all_of(text.cbegin(), text.cbegin() + 4, [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (oneOrTen)
            return refused(QStringLiteral("“%1”分不清是 1 月还是 10 月：请写成 %2-1 或 %2-10 这样").arg(text, text.left(4)));
    }
    const auto parts = birthParts(text);
    const QVariant month = parts ? birthMonth((*parts)[0], (*parts)[1], (*parts)[2]) : QVariant();
    if (month.isNull())
        return refused(QStringLiteral("“%1”不是出生年月（如 2021-3、2021/3/15、2021年3月）").arg(shownVisibly(text)));
    return childsBirth((*parts)[0], (*parts)[1], month, [&] { return text; }, today);
}

// The day a row's measures were taken: a date cell, or a whole day typed
// (2026-03-10, 2026/3/10, 2026年3月10日, 20260310); not after today, nor
// before 2000.
ValueRead readMeasuredOn(const Cell &cell, const QDate &today)
{
    QDate day;
    QString typed;
    if (cell.kind == Cell::Kind::Date) {
        day = cell.date;
        typed = day.toString(Qt::ISODate);
    } else {
        typed = cell.kind == Cell::Kind::Number ? store::displayText(cell.number) : halfWidth(cell.text).trimmed();
        // A time of day after the day (an enrolment system's 2026-03-10 08:30) is no part of it.
        QStringView date(typed);
        if (const qsizetype blank = date.indexOf(u' '); blank > 0 && date.mid(blank + 1).contains(u':'))
            date = date.left(blank);
        static const QRegularExpression number(QStringLiteral("\\d+"));
        int groups = 0;
        for (auto it = number.globalMatch(date); it.hasNext(); it.next())
            ++groups;
        const auto parts = birthParts(date);
        if (parts && (groups == 3 || (groups == 1 && date.size() == 8)))
            day = QDate((*parts)[0], (*parts)[1], (*parts)[2]);
    }
    if (!day.isValid())
        return refused(QStringLiteral("“%1”不是日期（如 2026-3-10、2026/3/10、2026年3月10日）").arg(shownVisibly(typed)));
    if (day > today)
        return refused(QStringLiteral("%1 还没有到").arg(typed));
    if (!store::isMeasureDay(day))
        return refused(QStringLiteral("%1 不在 2000 年到 2178 年之间").arg(typed));
    return accepted(day.toString(Qt::ISODate));
}

// What a measure is called in a message, and the units that may follow its
// number, in lower case.
struct Measure
{
    QString what;
    QStringList units;
};

const Measure &measureOf(F field)
{
    static const Measure weight{QStringLiteral("体重（公斤）"), {QStringLiteral("kg"), QStringLiteral("公斤"), QStringLiteral("千克")}};
    static const Measure height{QStringLiteral("身高（厘米）"), {QStringLiteral("cm"), QStringLiteral("厘米")}};
    static const Measure haemoglobin{QStringLiteral("血色素（g/L）"), {QStringLiteral("g/l"), QStringLiteral("克/升")}};
    static const Measure vision{QStringLiteral("五分记录的视力"), {}};
    switch (field) {
    case F::Weight:
        return weight;
    case F::Height:
        return height;
    case F::Haemoglobin:
        return haemoglobin;
    default:
        return vision;
    }
}

// A number as typed, without the measure's unit after it, read as the grid,
// the run and the report read a measure; none where the text is no number.
std::optional<double> typedNumber(QString &text, const Measure &measure)
{
    if (!text.isEmpty() && !text.back().isDigit()) {
        for (const QString &unit : measure.units) {
            if (text.endsWith(unit, Qt::CaseInsensitive)) {
                text.chop(unit.size());
                text = text.trimmed();
                break;
            }
        }
    }
    return evaluation::measureNumber(text);
}

ValueRead readMeasure(const Cell &cell, F field)
{
    const Measure &measure = measureOf(field);
    std::optional<double> number;
    QString text;
    if (cell.kind == Cell::Kind::Number) {
        number = cell.number;
    } else {
        text = halfWidth(cell.text);
        const QString typed = text;
        number = typedNumber(text, measure);
        if (!number)
            return refused(QStringLiteral("“%1”不是数").arg(shownVisibly(typed)));
    }
    const store::ValueRange range = evaluation::measureRange(store::columnOf(field));
    if (*number < range.lowest || *number > range.highest)
        return refused(QStringLiteral("%1 不像是%2（应在 %3～%4 之间）").arg(store::displayText(*number), measure.what).arg(range.lowest).arg(range.highest));
    if (field == F::Weight || field == F::Height)
        return accepted(*number);
    // Haemoglobin and vision are kept as texts, as typed; vision on the
    // five-point scale with its tenth (5.0).
    const bool whole = *number == std::floor(*number);
    if (field != F::Haemoglobin && whole && *number >= 3 && !text.contains(u'.'))
        return accepted(QString::number(*number, 'f', 1));
    return accepted(text.isEmpty() ? store::displayText(*number) : text);
}

} // namespace

ValueRead readValue(store::RosterField field, const Cell &cell, bool chosenColumn, const QDate &today)
{
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::NoValue:
        return refused(cell.text.startsWith(u'#') ? QStringLiteral("是错误值 %1").arg(cell.text)
                                                  : QStringLiteral("是没有保存计算结果的公式；请在 Excel 中打开并保存后再导入"));
    case Cell::Kind::Unreadable:
        return refused(cell.text);
    case Cell::Kind::Text:
        // Characters that show nothing are no part of a value: 王芳 with a
        // zero-width space after it is 王芳.
        if (QString plain = withoutInvisible(cell.text); plain.size() != cell.text.size())
            return readValue(field, Cell{Cell::Kind::Text, std::move(plain), 0, {}}, chosenColumn, today);
        // Blanks alone (also the ideographic one) are no value.
        if (std::all_of(cell.text.cbegin(), cell.text.cend(), [](QChar c) { return c.isSpace(); }))
            return {};
        break;
    case Cell::Kind::Number:
    case Cell::Kind::Date:
        break;
    }
    const auto control = [](QChar c) { return (c < u' ' && c != u'\t' && c != u'\n' && c != u'\r') || (c >= u'\x7F' && c <= u'\x9F'); };
    if (std::any_of(cell.text.cbegin(), cell.text.cend(), control))
        return refused(QStringLiteral("“%1”里有控制字符，不是能导入的内容").arg(shownVisibly(cell.text)));
    switch (field) {
    case F::Class:
    case F::Name:
        return readText(cell, field);
    case F::Sex:
        return readSex(cell, chosenColumn);
    case F::Birth:
        return readBirth(cell, today);
    case F::MeasuredOn:
        return readMeasuredOn(cell, today);
    default:
        if (cell.kind == Cell::Kind::Date)
            return refused(QStringLiteral("是日期，不是数"));
        return readMeasure(cell, field);
    }
}

} // namespace import
