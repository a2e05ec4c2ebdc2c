#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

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

// One table of an Access file as its reader gives it: the columns in the
// file's order, each with the kind of value the program keeps it as; the
// rows one at a time; how many rows the table's definition says it holds.
class AccessTable
{
public:
    enum class Kind { Integer, Real, Text };
    struct Column
    {
        QString name;
        Kind kind = Kind::Text;
    };
    virtual ~AccessTable() = default;
    virtual const QList<Column> &columns() const = 0;
    // The next row's values, one per column; false after the last. Throws
    // where a row cannot be read.
    virtual bool next(QVariantList &values) = 0;
    virtual qint64 definedRows() const = 0;
};

// An Access file as its reader gives it: a table by name; throws where
// the file has no such table or it cannot be read.
class AccessFile
{
public:
    virtual ~AccessFile() = default;
    virtual std::unique_ptr<AccessTable> table(const QString &name) = 0;
};

// importAccess from what a reader gives (source names the file in messages).
ImportSummary importTables(AccessFile &file, const QString &source, const QString &target);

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
