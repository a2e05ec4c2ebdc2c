// Date texts as typed into the cut-off box or stored as birth months.
#include "evaluation/rules.h"
#include "store/base/error.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const double day = evaluation::parseDate(text);
        // A date read back is a date that prints and reads the same.
        const QDate date = evaluation::toDate(day);
        if (!date.isValid() || evaluation::parseDate(evaluation::dateText(date)) != day)
            abort();
        evaluation::Age age;
        evaluation::ageBetween(evaluation::parseDate(QStringLiteral("2007-4-1")), day, age);
        if (age.months < 0 || age.months > 11)
            abort();
    } catch (const store::Error &e) {
        if (e.message() != QStringLiteral("'%1' is not a valid date").arg(text))
            abort();
    }
    return 0;
}
