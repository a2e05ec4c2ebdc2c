/*
 * Gives a SQLite connection the function zhkey, which turns text into an ICU sort key. One
 * collator is opened per registration, handed to SQLite as the function's user data and used again
 * for each row.
 */
#include "collation.h"

#include "error.h"

#include <QString>
#include <sqlite3.h>
#include <unicode/ucol.h>

#include <vector>

namespace store {

namespace {

void zhkey(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto *collator = static_cast<UCollator *>(sqlite3_user_data(context));
    // The text is fetched before its length: this call converts the value to UTF-16, and the byte
    // count after it is then that of the converted text, two bytes to a unit.
    const auto *text = static_cast<const UChar *>(sqlite3_value_text16(argv[0]));
    const int length = sqlite3_value_bytes16(argv[0]) / 2;
    uint8_t small[256];
    int32_t size = ucol_getSortKey(collator, text, length, small, sizeof small);
    // ICU returns the size the whole key needs even when the buffer is too small, so a key of 300
    // bytes is made a second time in a buffer of exactly 300.
    if (size <= int32_t(sizeof small)) {
        sqlite3_result_blob(context, small, size, SQLITE_TRANSIENT);
        return;
    }
    std::vector<uint8_t> large(size_t(size), 0);
    size = ucol_getSortKey(collator, text, length, large.data(), size);
    sqlite3_result_blob(context, large.data(), size, SQLITE_TRANSIENT);
}

void closeCollator(void *collator)
{
    ucol_close(static_cast<UCollator *>(collator));
}

} // namespace

void registerCollation(sqlite3 *db)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open("zh", &status);
    if (U_SUCCESS(status))
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        if (collator)
            ucol_close(collator);
        throw Error(QStringLiteral("无法建立中文排序规则（%1）").arg(QString::fromLatin1(u_errorName(status))));
    }
    // SQLite owns the collator from here and closes it through closeCollator, also when this call
    // fails, so the error path below must not close it again.
    const int rc = sqlite3_create_function_v2(db, "zhkey", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, collator,
                                              zhkey, nullptr, nullptr, closeCollator);
    if (rc != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace store
