// Spreadsheet files as class lists come: every input is read to its end as
// a workbook of today and as a text table, and every row's cells as the
// fields' values; a file either reads or fails with a message. (Old
// workbooks are read by FreeXL, which the program runs in a child process
// of its own: a file that upsets it costs the child, not the program.)
#include "import/rostercolumns.h"
#include "import/rostervalues.h"
#include "import/sheet.h"
#include "store/base/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>

static QCoreApplication *application = nullptr;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    application = new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrisk-fuzz-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(folder);
    for (const char *suffix : {"xlsx", "csv"}) {
        const QString path = QDir(folder).filePath(QStringLiteral("input.") + QLatin1String(suffix));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
        file.close();
        try {
            const auto sheet = import::openSheet(path);
            QList<import::SheetRow> first;
            for (import::SheetRow row; sheet->next(row);) {
                if (first.size() < import::kHeaderSearchRows)
                    first << row;
                for (const import::Cell &cell : row.cells) {
                    for (int f = 0; f < store::kRosterFields; ++f)
                        (void)import::readValue(store::RosterField(f), cell, f % 2 == 0, QDate(2024, 9, 1));
                }
            }
            (void)import::findColumns(first, {}, sheet->sheetName());
        } catch (const store::Error &) {
        }
        QFile::remove(path);
    }
    return 0;
}
