// Legacy Access files: an import either succeeds or fails with a message and
// leaves no database behind.
#include "import/accessimport.h"
#include "store/base/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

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
    const QString source = QDir(folder).filePath(QStringLiteral("input.mdb"));
    const QString target = QDir(folder).filePath(QStringLiteral("dat.db"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QFile::remove(target);
    try {
        store::importAccess(source, target);
    } catch (const store::Error &) {
        if (QFile::exists(target))
            abort();
    }
    QFile::remove(target);
    return 0;
}
