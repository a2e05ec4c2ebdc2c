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

namespace import {

namespace {

constexpr qint64 kChunk = 256 * 1024;

enum class Encoding { Utf8, Utf16, Gb18030 };

// The longest field libcsv may gather: any cell Excel can hold, in UTF-8.
constexpr size_t kMaxFieldBytes = size_t(kMaxCellChars) * 4 + 4096;

void *boundedRealloc(void *block, size_t size)
{
    return size > kMaxFieldBytes ? nullptr : std::realloc(block, size);
}

// Whether every byte of the file reads as UTF-8.
bool isUtf8(QFile &file)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kChunk);
        const QString text = decoder.decode(chunk); // the decoder works when its text is taken
        if (decoder.hasError())
            return false;
    }
    return !decoder.hasError();
}

class TextTable final : public SheetReader
{
public:
    explicit TextTable(const QString &path) : m_file(path), m_shown(QDir::toNativeSeparators(path))
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw store::Error(QStringLiteral("打不开文件：%1").arg(m_shown));
        if (m_file.size() > kMaxPartBytes)
            throw store::Error(QStringLiteral("%1 太大（超过 %2 MB），不像一份花名册，没有导入").arg(m_shown).arg(kMaxPartBytes >> 20));
        const QByteArray head = m_file.peek(4);
        if (head.startsWith("\xEF\xBB\xBF")) {
            m_file.read(3);
        } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
            m_encoding = Encoding::Utf16;
            m_utf16 = head.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
            m_transcoder = QStringDecoder(m_utf16);
            m_file.read(2);
        } else if (!isUtf8(m_file)) {
            m_encoding = Encoding::Gb18030;
            m_gb18030 = QStringDecoder("GB18030");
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
    // A tab where the first lines hold more tabs than commas.
    unsigned char separator()
    {
        QByteArray head = m_file.peek(64 * 1024);
        if (m_encoding == Encoding::Utf16)
            head = QString(QStringDecoder(m_utf16)(head)).toUtf8();
        qsizetype commas = 0, tabs = 0, lines = 0;
        for (const char c : head) {
            commas += c == ',';
            tabs += c == '\t';
            if (c == '\n' && ++lines == 20)
                break;
        }
        return tabs > commas ? CSV_TAB : CSV_COMMA;
    }

    void feed()
    {
        QByteArray chunk = m_file.read(kChunk);
        if (chunk.isEmpty() && !m_file.atEnd())
            throw store::Error(QStringLiteral("读文件 %1 时出错：%2").arg(m_shown, m_file.errorString()));
        if (m_encoding == Encoding::Utf16)
            chunk = QString(m_transcoder.decode(chunk)).toUtf8();
        if (!chunk.isEmpty() && csv_parse(&m_parser, chunk.constData(), size_t(chunk.size()), field, record, this) != size_t(chunk.size()))
            parseFailed();
        if (m_file.atEnd()) {
            if (csv_fini(&m_parser, field, record, this) != 0)
                parseFailed();
            m_finished = true;
        }
        if (m_error)
            std::rethrow_exception(m_error);
    }

    [[noreturn]] void parseFailed()
    {
        if (csv_error(&m_parser) == CSV_ENOMEM)
            cellTooLong(m_row + 1, int(m_cells.size()));
        throw store::Error(QStringLiteral("%1 的第 %2 行读不懂：%3").arg(m_shown).arg(m_row + 1).arg(QString::fromLatin1(csv_strerror(csv_error(&m_parser)))));
    }

    static void field(void *bytes, size_t length, void *self)
    {
        auto *t = static_cast<TextTable *>(self);
        const QByteArray raw = QByteArray::fromRawData(static_cast<const char *>(bytes), qsizetype(length));
        Cell cell;
        const bool ascii = std::all_of(raw.cbegin(), raw.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii)
            cell.text = QString::fromLatin1(raw);
        else
            cell.text = t->m_encoding == Encoding::Gb18030 ? QString(t->m_gb18030.decode(raw)) : QString::fromUtf8(raw);
        if (!cell.text.isEmpty()) {
            if (cell.text.size() > kMaxCellChars) {
                t->fail([&] { cellTooLong(t->m_row + 1, int(t->m_cells.size())); });
                return;
            }
            // Our own lists write a text that a spreadsheet would run as a
            // formula behind an apostrophe; it is not part of the value.
            static const QString formulaStarts = QStringLiteral("=+-@\t\r");
            if (cell.text.size() > 1 && cell.text.front() == u'\'' && formulaStarts.contains(cell.text.at(1)))
                cell.text.remove(0, 1);
            cell.kind = Cell::Kind::Text;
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
        ++t->m_row;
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

    QFile m_file;
    QString m_shown;
    Encoding m_encoding = Encoding::Utf8;
    QStringDecoder m_gb18030;
    QStringDecoder::Encoding m_utf16 = QStringDecoder::Utf16LE;
    QStringDecoder m_transcoder;
    csv_parser m_parser{};
    QList<Cell> m_cells;
    std::deque<SheetRow> m_rows;
    qint64 m_row = 0;
    int m_lastEnd = 0;
    bool m_finished = false;
    std::exception_ptr m_error;
};

} // namespace

std::unique_ptr<SheetReader> openTextTable(const QString &path)
{
    return std::make_unique<TextTable>(path);
}

} // namespace import
