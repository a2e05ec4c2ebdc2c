#include "collation.h"

#include "store/base/error.h"

#include <unicode/ucol.h>

namespace store {

Collator::Collator()
{
    UErrorCode status = U_ZERO_ERROR;
    m_collator = ucol_open("zh", &status);
    if (U_SUCCESS(status))
        ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(m_collator);
        throw Error(QStringLiteral("无法建立中文排序规则（%1）").arg(QString::fromLatin1(u_errorName(status))));
    }
}

Collator::~Collator()
{
    ucol_close(m_collator);
}

QByteArray Collator::sortKey(QStringView text) const
{
    const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    QByteArray key(64, Qt::Uninitialized);
    int32_t size = ucol_getSortKey(m_collator, chars, length, reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (size > key.size()) {
        key.resize(size);
        size = ucol_getSortKey(m_collator, chars, length, reinterpret_cast<uint8_t *>(key.data()), size);
    }
    key.resize(size);
    return key;
}

} // namespace store
