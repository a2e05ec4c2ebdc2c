// The command line: arguments separated by NUL bytes.
#include "app/commandline.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList arguments = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(QChar(0));
    try {
        app::parseArguments(arguments);
    } catch (const app::UsageError &) {
    }
    return 0;
}
