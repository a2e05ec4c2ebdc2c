// Workbooks of today's Excel and WPS (.xlsx): a zip, read with libzip, of
// XML parts, read with Qt's streaming XML reader a piece at a time, so that
// neither the sheet nor its unpacked size is ever held whole. The shared
// strings (each distinct text once) are held.
#include "sheetreaders.h"
#include "workbookpart.h"

#include "store/base/error.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <cmath>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace import {

namespace {

// A format code that shows a date: y, d, 年, 月 or 日 outside quotes,
// brackets and escapes.
bool isDateFormat(int id, const QString &code)
{
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return !(id >= 18 && id <= 21) && !(id >= 45 && id <= 47); // those are times of day
    QString plain;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'[')
            bracket = true;
        else if (!quoted && c == u']')
            bracket = false;
        else if (!quoted && c == u'\\')
            ++i;
        else if (!quoted && !bracket)
            plain += c.toLower();
    }
    return plain.contains(u'y') || plain.contains(u'd') || plain.contains(u'年') || plain.contains(u'月') || plain.contains(u'日');
}

// The column of a cell reference ("AB12" → 27); -1 where it has none.
int columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference.at(i).isLetter(); ++i) {
        column = column * 26 + (reference.at(i).toUpper().unicode() - u'A' + 1);
        if (column > 16384)
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

class Workbook final : public SheetReader
{
public:
    Workbook(std::unique_ptr<QFile> file, const QString &path, const QString &sheet) : m_shown(QDir::toNativeSeparators(path))
    {
        // The zip reads the file already open, from its start, through a
        // handle of its own.
        int error = 0;
        const int handle = ::dup(file->handle());
        if (handle >= 0 && ::lseek(handle, 0, SEEK_SET) == 0)
            m_archive.reset(zip_fdopen(handle, ZIP_RDONLY, &error)); // the zip's own once open
        if (handle >= 0 && !m_archive)
            ::close(handle);
        m_zip = m_archive.get();
        if (!m_zip)
            throw store::Error(damagedWorkbook(m_shown));
        QString sheetPart, stringsPart = QStringLiteral("xl/sharedStrings.xml"), stylesPart = QStringLiteral("xl/styles.xml");
        readParts(sheet, sheetPart, stringsPart, stylesPart);
        readStyles(stylesPart);
        readStrings(stringsPart);
        m_sheet = std::make_unique<XmlPart>(m_zip, sheetPart, m_shown, m_unpacked);
        if (!m_sheet->exists())
            throw store::Error(damagedWorkbook(m_shown));
    }
    QString sheetName() const override { return m_name; }

    bool nextRow(SheetRow &row) override
    {
        QXmlStreamReader &xml = m_sheet->xml();
        while (m_sheet->read()) {
            if (!xml.isStartElement() || xml.name() != QLatin1String("row"))
                continue;
            const QStringView r = xml.attributes().value(QLatin1String("r"));
            row.number = r.isEmpty() ? m_lastRow + 1 : r.toLongLong();
            if (row.number <= m_lastRow)
                throw store::Error(QStringLiteral("%1：第 %2 行排在第 %3 行之后，文件已损坏").arg(m_shown).arg(row.number).arg(m_lastRow));
            if (row.number > kMaxRows)
                tooManyRows();
            m_lastRow = row.number;
            row.cells.clear();
            readRow(row);
            const bool blank = std::all_of(row.cells.begin(), row.cells.end(), [](const Cell &c) { return c.kind == Cell::Kind::Empty; });
            if (blank)
                continue;
            return true;
        }
        return false;
    }

private:
    // The sheet's part, and where the shared strings and the styles are.
    void readParts(const QString &wanted, QString &sheetPart, QString &stringsPart, QString &stylesPart)
    {
        struct Sheet
        {
            QString name, id;
            bool hidden;
        };
        QList<Sheet> sheets;
        {
            XmlPart book(m_zip, QStringLiteral("xl/workbook.xml"), m_shown, m_unpacked);
            if (!book.exists())
                throw store::Error(damagedWorkbook(m_shown));
            while (book.read()) {
                if (!book.xml().isStartElement())
                    continue;
                const QXmlStreamAttributes a = book.xml().attributes();
                if (book.xml().name() == QLatin1String("workbookPr")) {
                    const QStringView d = a.value(QLatin1String("date1904"));
                    m_date1904 = d == QLatin1String("1") || d == QLatin1String("true");
                } else if (book.xml().name() == QLatin1String("sheet")) {
                    QString id;
                    for (const QXmlStreamAttribute &attribute : a)
                        if (attribute.name() == QLatin1String("id"))
                            id = attribute.value().toString();
                    sheets << Sheet{a.value(QLatin1String("name")).toString(), id,
                                    a.value(QLatin1String("state")) == QLatin1String("hidden")
                                        || a.value(QLatin1String("state")) == QLatin1String("veryHidden")};
                }
            }
        }
        QStringList names;
        for (const Sheet &s : sheets)
            names << s.name;
        const auto chosen = std::find_if(sheets.begin(), sheets.end(),
                                         [&](const Sheet &s) { return wanted.isEmpty() ? !s.hidden : s.name == wanted; });
        if (chosen == sheets.end()) {
            if (wanted.isEmpty())
                throw store::Error(QStringLiteral("%1 里没有工作表").arg(m_shown));
            noSuchSheet(m_shown, wanted, names);
        }
        m_name = chosen->name;
        XmlPart rels(m_zip, QStringLiteral("xl/_rels/workbook.xml.rels"), m_shown, m_unpacked);
        while (rels.exists() && rels.read()) {
            if (!rels.xml().isStartElement() || rels.xml().name() != QLatin1String("Relationship"))
                continue;
            const QXmlStreamAttributes a = rels.xml().attributes();
            QString target = a.value(QLatin1String("Target")).toString();
            target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            const QStringView type = a.value(QLatin1String("Type"));
            if (a.value(QLatin1String("Id")) == chosen->id)
                sheetPart = target;
            else if (type.endsWith(QLatin1String("/sharedStrings")))
                stringsPart = target;
            else if (type.endsWith(QLatin1String("/styles")))
                stylesPart = target;
        }
        if (sheetPart.isEmpty())
            throw store::Error(damagedWorkbook(m_shown));
    }

    // Which cell styles show a date.
    void readStyles(const QString &part)
    {
        XmlPart styles(m_zip, part, m_shown, m_unpacked);
        QHash<int, QString> codes;
        bool inCellStyles = false;
        while (styles.exists() && styles.read()) {
            QXmlStreamReader &xml = styles.xml();
            if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
                inCellStyles = false;
            if (!xml.isStartElement())
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("numFmt"))
                codes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellStyles = true;
            else if (inCellStyles && xml.name() == QLatin1String("xf")) {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                m_dateStyles << isDateFormat(id, codes.value(id));
            }
            // Excel keeps at most 64,000 cell styles and a few hundred formats.
            if (codes.size() > kMaxStyles || m_dateStyles.size() > kMaxStyles)
                throw store::Error(damagedWorkbook(m_shown));
        }
    }

    // The shared texts, end to end in one string: a million small ones
    // would each cost more than their characters.
    void readStrings(const QString &part)
    {
        XmlPart strings(m_zip, part, m_shown, m_unpacked);
        qsizetype start = 0;
        while (strings.exists() && strings.read()) {
            QXmlStreamReader &xml = strings.xml();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                m_stringChars.truncate(start);
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t")) {
                m_stringChars += strings.text();
                if (m_stringChars.size() - start > kMaxCellChars)
                    throw store::Error(QStringLiteral("%1 里有超过 %2 个字的文字，不是电子表格能存的内容，没有导入").arg(m_shown).arg(kMaxCellChars));
            } else if (xml.isStartElement() && xml.name() == QLatin1String("rPh")) {
                (void)strings.text(); // a phonetic guide, not part of the text
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                start = m_stringChars.size();
                m_stringEnds << start;
                if (m_stringEnds.size() > kMaxSharedStrings || start > kMaxSharedChars)
                    throw store::Error(QStringLiteral("%1 里的文字超过 %2 万条或 %3 万字，不像一份花名册，没有导入")
                                           .arg(m_shown)
                                           .arg(kMaxSharedStrings / 10000)
                                           .arg(kMaxSharedChars / 10000));
            }
        }
        m_stringChars.truncate(start);
        m_stringChars.squeeze();
        m_stringEnds.squeeze();
    }

    QString sharedString(qsizetype index) const
    {
        const qsizetype start = index == 0 ? 0 : m_stringEnds.at(index - 1);
        return m_stringChars.mid(start, m_stringEnds.at(index) - start);
    }

    void readRow(SheetRow &row)
    {
        QXmlStreamReader &xml = m_sheet->xml();
        int next = 0;
        while (m_sheet->read()) {
            if (xml.isEndElement() && xml.name() == QLatin1String("row"))
                return;
            if (!xml.isStartElement() || xml.name() != QLatin1String("c"))
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            const QStringView reference = a.value(QLatin1String("r"));
            const int column = reference.isEmpty() ? next : columnOf(reference);
            if (column < next)
                throw store::Error(damagedWorkbook(m_shown));
            if (column >= kMaxColumns)
                tooManyColumns(row.number);
            next = column + 1;
            if (column >= columnsKept()) // read past, its content with it
                continue;
            const Cell cell = readCell(a.value(QLatin1String("t")).toString(), a.value(QLatin1String("s")).toInt(), row.number, column);
            if (cell.kind == Cell::Kind::Empty)
                continue;
            row.cells.resize(column);
            row.cells << cell;
        }
        throw store::Error(damagedWorkbook(m_shown));
    }

    Cell readCell(const QString &type, int style, qint64 row, int column)
    {
        QXmlStreamReader &xml = m_sheet->xml();
        QString value, inline_;
        bool formula = false, hasValue = false;
        for (int depth = 1; depth > 0 && m_sheet->read();) {
            if (xml.isEndElement()) {
                --depth;
            } else if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    value = m_sheet->text();
                    hasValue = !value.isEmpty(); // a formula's <v/> holds no result
                } else if (xml.name() == QLatin1String("f")) {
                    formula = true;
                    (void)m_sheet->text();
                } else if (xml.name() == QLatin1String("t")) {
                    inline_ += m_sheet->text();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("rPh")) {
                    (void)m_sheet->text();
                } else {
                    ++depth;
                }
            }
        }
        // Whatever the cell's type: an error's or a date's text is kept too.
        if (value.size() > kMaxCellChars || inline_.size() > kMaxCellChars)
            cellTooLong(row, column);
        Cell cell;
        if (!hasValue) {
            if (formula) {
                cell.kind = Cell::Kind::NoValue;
                cell.text = QStringLiteral("没有保存计算结果的公式");
            }
            return cell;
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= m_stringEnds.size())
                throw store::Error(damagedWorkbook(m_shown));
            cell.text = sharedString(index);
        } else if (type == QLatin1String("inlineStr")) {
            cell.text = inline_;
        } else if (type == QLatin1String("str")) {
            cell.text = value;
        } else if (type == QLatin1String("e")) {
            cell.kind = Cell::Kind::NoValue;
            cell.text = value;
            return cell;
        } else if (type == QLatin1String("b")) {
            cell.text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("d")) {
            cell.date = QDate::fromString(value.left(10), Qt::ISODate);
            cell.kind = cell.date.isValid() ? Cell::Kind::Date : Cell::Kind::Text;
            cell.text = value;
            return cell;
        } else {
            // A number cell holds digits as XML writes them: not "18,5", NaN or INF.
            bool ok = false;
            cell.number = value.toDouble(&ok);
            if (!ok || !std::isfinite(cell.number))
                throw store::Error(QStringLiteral("%1：第 %2 行 %3 列是数字格，却存着“%4”，不是数，文件已损坏")
                                       .arg(m_shown)
                                       .arg(row)
                                       .arg(columnLetters(column), shownVisibly(value.left(40))));
            cell.kind = Cell::Kind::Number;
            if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style))
                toDate(cell);
            return cell;
        }
        if (cell.text.size() > kMaxCellChars)
            cellTooLong(row, column);
        cell.kind = cell.text.isEmpty() ? Cell::Kind::Empty : Cell::Kind::Text;
        return cell;
    }

    // A date cell's serial number as its day, in the workbook's date system.
    void toDate(Cell &cell) const
    {
        const qint64 serial = qint64(std::floor(cell.number));
        if (serial < 1 || serial > 2958465)
            return;
        if (m_date1904)
            cell.date = QDate(1904, 1, 1).addDays(serial);
        else // 1900 counts a 29 February that never was
            cell.date = serial < 60 ? QDate(1899, 12, 31).addDays(serial) : QDate(1899, 12, 30).addDays(serial);
        cell.kind = Cell::Kind::Date;
    }

    struct Discard
    {
        void operator()(zip_t *zip) const { zip_discard(zip); }
    };
    // First, so that it is closed last, after the parts read from it.
    std::unique_ptr<zip_t, Discard> m_archive;
    zip_t *m_zip = nullptr;
    QString m_shown;
    QString m_name;
    bool m_date1904 = false;
    static constexpr qsizetype kMaxStyles = 65536;

    qint64 m_unpacked = 0; // by all parts read
    QList<bool> m_dateStyles;
    QString m_stringChars;          // the shared texts, end to end
    QList<qsizetype> m_stringEnds;  // where each ends
    std::unique_ptr<XmlPart> m_sheet;
    qint64 m_lastRow = 0;
};

} // namespace

std::unique_ptr<SheetReader> openWorkbook(std::unique_ptr<QFile> file, const QString &path, const QString &sheet)
{
    return std::make_unique<Workbook>(std::move(file), path, sheet);
}

} // namespace import
