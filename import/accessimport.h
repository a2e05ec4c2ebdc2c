#pragma once

#include <QString>

#include <functional>

namespace store {

struct ImportSummary
{
    int children = 0;
    int normRows = 0;
};

// Reads an Access database of the old program (Jet 3 or Jet 4 .mdb, and
// .accdb as far as libmdb reads it) and writes a new SQLite database at
// target with every row of dat, bg, bz, gg and gz: 编号 kept as the row id,
// NULL kept apart from empty text, numbers exactly as stored, texts as
// Unicode (Jet 3 texts read as code page 936), further columns kept. The
// source is only read. All or nothing: on any failure no file is left at
// target and the message names the cause (not an Access file, which table
// or column is missing, a table that holds fewer or more rows than its
// definition says, an empty norm table). An existing target is refused.
ImportSummary importAccess(const QString &source, const QString &target);

// How imports are carried out: importAccess by default. The program sets one
// that runs the import in a child process, so that a damaged Access file
// that upsets the Access reader cannot take the program down with it.
using AccessImporter = std::function<ImportSummary(const QString &source, const QString &target)>;
void setAccessImporter(AccessImporter importer);
ImportSummary runAccessImport(const QString &source, const QString &target);

// The old program's dat.mdb beside a missing dat.db (only that name), which
// the program imports before it first writes; empty when there is none.
QString legacyWaitingBeside(const QString &database);

// Where the database file is missing and an Access file dat.mdb lies beside
// it, imports that once. Returns the notice to show the user, or an empty
// text when there was nothing to import. Throws on a failed import.
QString importLegacyBeside(const QString &database);

} // namespace store
