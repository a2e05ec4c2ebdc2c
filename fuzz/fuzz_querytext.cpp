// Filter, sort and select texts: whatever the text, a parse either fails
// with a message or gives names and values that read back the same.
#include "store/base/error.h"
#include "store/records/querytext.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const store::Condition c = store::parseFilter(text);
        const store::Condition again = store::parseFilter(store::filterText(c.column, c.value));
        if (again.column != c.column || again.value != c.value)
            abort();
    } catch (const store::Error &) {
    }
    try {
        store::parseSort(text);
    } catch (const store::Error &) {
    }
    try {
        store::parseSelect(text);
    } catch (const store::Error &) {
    }
    return 0;
}
