#pragma once

struct sqlite3;

namespace store {

// Registers the SQL function zhkey(text) on a connection: the ICU sort key of
// the text in Chinese (pinyin) order, with runs of digits compared as numbers,
// as a BLOB that sorts with plain byte comparison. NULL stays NULL.
// Computing the key once per row keeps a sort of a million names fast.
void registerCollation(sqlite3 *db);

} // namespace store
