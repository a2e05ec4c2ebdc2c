// Comma or tab separated text, as Excel and WPS save it: UTF-8 with or
// without a byte order mark, UTF-16 ("Unicode text"), or else the Chinese
// Windows code page (GB18030, of which GBK is a part). The fields are split
// by libcsv on the bytes: no byte of a GB18030 character is a comma, tab,
// quote or line end.
#include "sheetreaders.h"

#include "store/base/error.h"

#include <csv.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstdlib>
#include <deque>
#include <optional>

namespace import {

namespace {

constexpr qint64 kChunk = 256 * 1024;

// libcsv's state inside a field, not yet ended (its FIELD_BEGUN).
constexpr int kInsideField = 2;

enum class Encoding { Utf8, Utf16, Gb18030 };

// The longest field libcsv may gather: any cell Excel can hold, in UTF-8.
constexpr size_t kMaxFieldBytes = size_t(kMaxCellChars) * 4 + 4096;

void *boundedRealloc(void *block, size_t size)
{
    return size > kMaxFieldBytes ? nullptr : std::realloc(block, size);
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether bytes that are not the file's encoding are UTF-8 all the same: a
// cell pasted from a web page into a GB18030 file. Chinese characters take
// three bytes in UTF-8; GB18030 text is as good as never valid UTF-8 with
// such a sequence in it.
bool looksUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8() && std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
}

// Whether the bytes are whole GB18030 characters: one byte below 0x80, two
// (a lead 0x81–0xFE and a trail 0x40–0xFE but 0x7F) or four (lead, digit,
// lead, digit). A lead byte left without its trail is not.
bool isWholeGb18030(QByteArrayView bytes)
{
    const auto at = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0; };
    const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    const auto digit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char b = at(i);
        if (b < 0x80)
            i += 1;
        else if (lead(b) && digit(at(i + 1)) && lead(at(i + 2)) && digit(at(i + 3)))
            i += 4;
        else if (lead(b) && at(i + 1) >= 0x40 && at(i + 1) != 0x7F && at(i + 1) != 0xFF)
            i += 2;
        else
            return false;
    }
    return true;
}

// UTF-8 where at least as many lines with other than ASCII in them read as
// UTF-8 as do not; else GB18030. One stray byte does not make a UTF-8 file
// another encoding: the field that holds it is refused instead.
Encoding encodingOfLines(QFile &file)
{
    qint64 utf8 = 0, other = 0;
    const auto count = [&](QByteArrayView line) {
        if (!isAscii(line))
            ++(line.isValidUtf8() ? utf8 : other);
    };
    constexpr qsizetype kLongestLine = 1024 * 1024; // a longer one is judged in parts
    QByteArray rest;
    while (!file.atEnd()) {
        const QByteArray chunk = rest + file.read(kChunk);
        qsizetype start = 0;
        for (qsizetype end; (end = chunk.indexOf('\n', start)) >= 0; start = end + 1)
            count(QByteArrayView(chunk).sliced(start, end - start));
        rest = chunk.mid(start);
        if (rest.size() > kLongestLine) {
            // Cut before a character's first byte.
            qsizetype cut = rest.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(rest.at(cut)) & 0xC0) == 0x80)
                --cut;
            count(QByteArrayView(rest).first(cut));
            rest = rest.mid(cut);
        }
    }
    count(rest);
    return other > utf8 ? Encoding::Gb18030 : Encoding::Utf8;
}

class TextTable final : public SheetReader
{
public:
    TextTable(std::unique_ptr<QFile> file, const QString &path) : m_opened(std::move(file)), m_file(*m_opened), m_shown(QDir::toNativeSeparators(path))
    {
        if (m_file.size() > kMaxPartBytes)
            throw store::Error(QStringLiteral("%1 太大（超过 %2 MB），不像一份花名册，没有导入").arg(m_shown).arg(kMaxPartBytes >> 20));
        const QByteArray head = m_file.peek(4);
        const std::optional<QStringDecoder::Encoding> utf16 = utf16WithoutMark(m_file.peek(4096));
        if (head.startsWith("\xEF\xBB\xBF")) {
            m_file.read(3);
        } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || utf16) {
            m_encoding = Encoding::Utf16;
            m_utf16 = utf16 ? *utf16 : head.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
            m_transcoder = QStringDecoder(m_utf16);
            if (!utf16)
                m_file.read(2);
        } else if (encodingOfLines(m_file) == Encoding::Gb18030) {
            m_encoding = Encoding::Gb18030;
            // Each field is decoded on its own: a byte left over in one
            // never runs into the next.
            m_gb18030 = QStringDecoder("GB18030", QStringConverter::Flag::Stateless);
            if (!m_gb18030.isValid())
                throw store::Error(QStringLiteral("这台电脑读不了 GB18030 编码的文件"));
        }
        if (m_encoding != Encoding::Utf16 && !head.startsWith("\xEF\xBB\xBF"))
            m_file.seek(0);
        if (csv_init(&m_parser, CSV_REPALL_NL) != 0)
            throw store::Error(QStringLiteral("内存不足"));
        csv_set_realloc_func(&m_parser, boundedRealloc);
        csv_set_delim(&m_parser, separator());
    }
    ~TextTable() override { csv_free(&m_parser); }

    QString sheetName() const override { return {}; }

    bool nextRow(SheetRow &row) override
    {
        while (m_rows.empty() && !m_finished)
            feed();
        if (m_rows.empty())
            return false;
        row = std::move(m_rows.front());
        m_rows.pop_front();
        return true;
    }

private:
    // UTF-16 saved without its byte order mark: every other byte of the
    // ASCII in it (commas, digits, line ends) is zero, which no other text
    // a list is saved in has.
    static std::optional<QStringDecoder::Encoding> utf16WithoutMark(const QByteArray &head)
    {
        qsizetype zeros[2] = {0, 0};
        for (qsizetype i = 0; i < head.size(); ++i)
            zeros[i % 2] += head.at(i) == '\0';
        const qsizetype half = head.size() / 2;
        if (half < 8)
            return std::nullopt;
        if (zeros[1] * 5 > half && zeros[0] * 4 < zeros[1])
            return QStringDecoder::Utf16LE;
        if (zeros[0] * 5 > half && zeros[1] * 4 < zeros[0])
            return QStringDecoder::Utf16BE;
        return std::nullopt;
    }

    // The separator the first lines hold most of: a comma, a tab, or a
    // semicolon (as Excel saves CSV where the comma is a decimal point).
    unsigned char separator()
    {
        QByteArray head = m_file.peek(64 * 1024);
        if (m_encoding == Encoding::Utf16)
            head = QString(QStringDecoder(m_utf16)(head)).toUtf8();
        qsizetype commas = 0, tabs = 0, semicolons = 0, lines = 0;
        for (const char c : head) {
            commas += c == ',';
            tabs += c == '\t';
            semicolons += c == ';';
            if (c == '\n' && ++lines == 20)
                break;
        }
        if (semicolons > commas && semicolons > tabs)
            return ';';
        return tabs > commas ? CSV_TAB : CSV_COMMA;
    }

    void feed()
    {
        QByteArray chunk = m_file.read(kChunk);
        if (chunk.isEmpty() && !m_file.atEnd())
            throw store::Error(QStringLiteral("读文件 %1 时出错：%2").arg(m_shown, m_file.errorString()));
        if (m_encoding == Encoding::Utf16)
            chunk = utf16AsUtf8(chunk);
        if (!chunk.isEmpty() && csv_parse(&m_parser, chunk.constData(), size_t(chunk.size()), field, record, this) != size_t(chunk.size()))
            parseFailed();
        if (m_file.atEnd()) {
            if (m_parser.quoted && m_parser.pstate == kInsideField)
                quoteNotClosed();
            if (csv_fini(&m_parser, field, record, this) != 0)
                parseFailed();
            m_finished = true;
        }
        if (m_error)
            std::rethrow_exception(m_error);
    }

    // UTF-16 as UTF-8 for libcsv; a surrogate without its other half (a
    // damaged character) as U+FFFD, which refuses its field.
    QByteArray utf16AsUtf8(const QByteArray &chunk)
    {
        QString text = m_pendingHalf + QString(m_transcoder.decode(chunk));
        m_pendingHalf.clear();
        if (!text.isEmpty() && text.back().isHighSurrogate() && !m_file.atEnd()) {
            m_pendingHalf = text.back();
            text.chop(1);
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (text.at(i).isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        return text.toUtf8();
    }

    // A field's bytes as text, each field on its own; Unreadable where
    // they do not read in the file's encoding.
    Cell decoded(QByteArrayView raw)
    {
        Cell cell;
        cell.kind = Cell::Kind::Text;
        if (isAscii(raw)) {
            cell.text = QString::fromLatin1(raw);
            return cell;
        }
        QString why;
        if (m_encoding == Encoding::Gb18030) {
            if (looksUtf8(raw)) {
                why = QStringLiteral("这一格是 UTF-8 编码，而文件是 GB18030（GBK）编码；请把整个文件另存为同一种编码后再导入");
            } else {
                cell.text = m_gb18030.decode(raw);
                if (!isWholeGb18030(raw))
                    why = QStringLiteral("有 GB18030（GBK）编码中没有的字节，读不出来");
            }
        } else if (!raw.isValidUtf8()) {
            why = QStringLiteral("有不是 UTF-8 编码的字节，读不出来；若文件是 GBK 编码，请把整个文件另存为同一种编码后再导入");
        } else {
            cell.text = QString::fromUtf8(raw);
        }
        if (why.isEmpty() && cell.text.contains(QChar::ReplacementCharacter))
            why = QStringLiteral("有读不懂的字符（�）");
        if (!why.isEmpty()) {
            cell.kind = Cell::Kind::Unreadable;
            cell.text = why;
        }
        return cell;
    }

    // A quote that is never closed would take the rest of the file into one cell.
    [[noreturn]] void quoteNotClosed()
    {
        throw store::Error(QStringLiteral("%1 的第 %2 行 %3 列以引号（\"）开头，却没有配对的引号，其后的内容都会成了这一格；请改正后再导入")
                               .arg(m_shown)
                               .arg(m_row + 1)
                               .arg(columnLetters(int(m_cells.size()))));
    }

    [[noreturn]] void parseFailed()
    {
        if (m_parser.quoted && csv_error(&m_parser) == CSV_ENOMEM)
            quoteNotClosed();
        if (csv_error(&m_parser) == CSV_ENOMEM)
            cellTooLong(m_row + 1, int(m_cells.size()));
        throw store::Error(QStringLiteral("%1 的第 %2 行读不懂：%3").arg(m_shown).arg(m_row + 1).arg(QString::fromLatin1(csv_strerror(csv_error(&m_parser)))));
    }

    static void field(void *bytes, size_t length, void *self)
    {
        auto *t = static_cast<TextTable *>(self);
        if (++t->m_fields > kMaxColumns) {
            t->fail([&] { tooManyColumns(t->m_row + 1); });
            return;
        }
        // The cells right of the columns wanted are not kept.
        if (t->m_cells.size() >= t->columnsKept())
            return;
        Cell cell = t->decoded(QByteArrayView(static_cast<const char *>(bytes), qsizetype(length)));
        if (cell.kind == Cell::Kind::Text && cell.text.isEmpty())
            cell.kind = Cell::Kind::Empty;
        if (cell.kind == Cell::Kind::Text) {
            if (cell.text.size() > kMaxCellChars) {
                t->fail([&] { cellTooLong(t->m_row + 1, int(t->m_cells.size())); });
                return;
            }
            // Our own lists write a text that a spreadsheet would run as a
            // formula behind an apostrophe; it is not part of the value.
            static const QString formulaStarts = QStringLiteral("=+-@\t\r");
            if (cell.text.size() > 1 && cell.text.front() == u'\'' && formulaStarts.contains(cell.text.at(1)))
                cell.text.remove(0, 1);
        }
        t->m_cells << std::move(cell);
    }

    static void record(int end, void *self)
    {
        auto *t = static_cast<TextTable *>(self);
        // A line feed after a carriage return ends the same line.
        const bool lineFeedAfterReturn = end == '\n' && t->m_lastEnd == '\r' && t->m_cells.isEmpty();
        t->m_lastEnd = end;
        if (lineFeedAfterReturn)
            return;
        t->m_fields = 0;
        if (++t->m_row > kMaxRows) {
            t->fail(tooManyRows);
            return;
        }
        const bool blank = std::all_of(t->m_cells.begin(), t->m_cells.end(), [](const Cell &c) { return c.kind == Cell::Kind::Empty; });
        if (!blank) {
            const qsizetype columns = t->m_cells.size();
            t->m_rows.push_back(SheetRow{t->m_row, std::move(t->m_cells)});
            t->m_cells = QList<Cell>();
            t->m_cells.reserve(columns);
        } else {
            t->m_cells.clear();
        }
    }

    // Keeps an error thrown in a callback for after libcsv returns.
    template<typename Throw>
    void fail(Throw thrower)
    {
        if (m_error)
            return;
        try {
            thrower();
        } catch (...) {
            m_error = std::current_exception();
        }
    }

    std::unique_ptr<QFile> m_opened;
    QFile &m_file;
    QString m_shown;
    Encoding m_encoding = Encoding::Utf8;
    QStringDecoder m_gb18030;
    QStringDecoder::Encoding m_utf16 = QStringDecoder::Utf16LE;
    QStringDecoder m_transcoder;
    QString m_pendingHalf; // a surrogate whose other half is in the next chunk
    csv_parser m_parser{};
    QList<Cell> m_cells;
    std::deque<SheetRow> m_rows;
    qint64 m_row = 0;
    qint64 m_fields = 0; // of the record being read
    int m_lastEnd = 0;
    bool m_finished = false;
    std::exception_ptr m_error;
};

} // namespace

std::unique_ptr<SheetReader> openTextTable(std::unique_ptr<QFile> file, const QString &path)
{
    return std::make_unique<TextTable>(std::move(file), path);
}

} // namespace import
