#include "sheet.h"
#include "sheetreaders.h"

#include "store/base/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace import {

QString columnLetters(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

namespace {

// A character that shows nothing (Unicode's format characters); none of ASCII is.
bool isInvisible(QChar c)
{
    return c.unicode() >= 0xAD && c.category() == QChar::Other_Format;
}

} // namespace

QString withoutInvisible(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isInvisible))
        return text;
    QString plain = text;
    plain.removeIf(isInvisible);
    return plain;
}

QString namedSheets(const QStringList &sheets)
{
    constexpr int kNamed = 10;
    QStringList named;
    for (const QString &sheet : sheets.mid(0, kNamed))
        named << shownVisibly(sheet);
    QString list = named.join(QStringLiteral("、"));
    if (sheets.size() > kNamed)
        list += QStringLiteral("……共 %1 个").arg(sheets.size());
    return list;
}

QString shownVisibly(const QString &text)
{
    const auto hidden = [](QChar c) { return isInvisible(c) || c.category() == QChar::Other_Control || c.isSurrogate(); };
    if (std::none_of(text.cbegin(), text.cend(), hidden))
        return text;
    QString shown;
    for (const QChar c : text)
        shown += hidden(c) ? QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper() : QString(c);
    return shown;
}

QString sheetWords(const QString &sheet)
{
    return sheet.isEmpty() ? QString() : QStringLiteral("工作表“%1”").arg(sheet);
}

bool SheetReader::next(SheetRow &row)
{
    if (!nextRow(row))
        return false;
    if (row.number > kMaxRows)
        tooManyRows();
    if (row.cells.size() > m_columnsKept)
        row.cells.resize(m_columnsKept);
    return true;
}

void cellTooLong(qint64 row, int column)
{
    throw store::Error(QStringLiteral("第 %1 行 %2 列的内容超过 %3 个字，不是电子表格能存的内容，没有导入")
                           .arg(row)
                           .arg(columnLetters(column))
                           .arg(kMaxCellChars));
}

namespace {

// The file, opened once for all that is read of it, and only where it is a
// regular file: a pipe or a device would be waited on for ever, a folder
// read as nothing. Opened without waiting, so that a pipe put in the file's
// place is found out rather than waited on.
std::unique_ptr<QFile> openRegularFile(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const auto notRegular = [&] { return store::Error(QStringLiteral("%1 不是普通文件（是文件夹、管道或设备），没有导入").arg(shown)); };
    auto file = std::make_unique<QFile>();
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw store::Error(QStringLiteral("打不开文件：%1").arg(shown));
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw notRegular();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw store::Error(QStringLiteral("打不开文件：%1").arg(shown));
    }
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw notRegular();
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly))
        throw store::Error(QStringLiteral("打不开文件：%1").arg(shown));
#endif
    return file;
}

} // namespace

void tooManyRows()
{
    throw store::Error(QStringLiteral("表中超过 %1 行（空行也算），不像一份花名册，没有导入").arg(kMaxRows));
}

void tooManyColumns(qint64 row)
{
    throw store::Error(QStringLiteral("第 %1 行超过 %2 列，不是电子表格能有的，没有导入").arg(row).arg(kMaxColumns));
}

void noSuchSheet(const QString &shownFile, const QString &wanted, const QStringList &sheets)
{
    throw store::Error(QStringLiteral("%1 里没有工作表“%2”（有：%3）").arg(shownFile, shownVisibly(wanted), namedSheets(sheets)));
}

std::unique_ptr<SheetReader> openSheet(const QString &path, const QString &sheet)
{
    const QString shown = QDir::toNativeSeparators(path);
    std::unique_ptr<QFile> file = openRegularFile(path);
    const QByteArray head = file->peek(8);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A zip is a workbook of today; a compound file an old workbook, or a
    // new one with a password, which the old reader tells apart.
    if (head.startsWith("PK\x03\x04"))
        return openWorkbook(std::move(file), path, sheet);
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return openOldWorkbook(path, sheet);
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls") || suffix == QLatin1String("xlsm"))
        throw store::Error(QStringLiteral("%1 不是能读的 Excel 工作簿（文件已损坏，或是另存为网页等其他格式的文件）").arg(shown));
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt") || suffix == QLatin1String("tsv")) {
        if (!sheet.isEmpty())
            throw store::Error(QStringLiteral("%1 是文本文件，没有工作表“%2”").arg(shown, sheet));
        return openTextTable(std::move(file), path);
    }
    throw store::Error(QStringLiteral("不认识的文件：%1（能导入 .xlsx、.xls、.csv 和 .txt）").arg(shown));
}

} // namespace import
