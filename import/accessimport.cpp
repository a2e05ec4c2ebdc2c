#include "accessimport.h"

#include "store/base/error.h"
#include "store/base/location.h"
#include "store/databasecopy.h"
#include "store/newdatabase.h"
#include "store/base/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QHash>

#include <mdbtools.h>

#include <memory>

namespace store {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct MdbCloser
{
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
struct TableFreer
{
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};

// One column of a source table and where its values go.
struct SourceColumn
{
    QString name;
    int type = 0;
    std::unique_ptr<char[]> bound; // the row's value as text, from libmdb
    int length = 0;
};

AccessTable::Kind kindOf(int accessType)
{
    switch (accessType) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return AccessTable::Kind::Integer;
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return AccessTable::Kind::Real;
    default:
        return AccessTable::Kind::Text;
    }
}

QString sqlType(AccessTable::Kind kind, const ColumnTypes &types)
{
    switch (kind) {
    case AccessTable::Kind::Integer:
        return types.integer;
    case AccessTable::Kind::Real:
        return types.real;
    case AccessTable::Kind::Text:
        break;
    }
    return types.text;
}

// A table as libmdb reads it.
class MdbTable : public AccessTable
{
public:
    MdbTable(MdbHandle *mdb, MdbCatalogEntry *entry, const QString &path, const QString &name) : m_mdb(mdb), m_path(path), m_name(name)
    {
        m_table.reset(mdb_read_table(entry));
        // Access tables have at most 255 columns; libmdb reads a row into 256 fields.
        if (!m_table || m_table->num_cols == 0 || m_table->num_cols > 255 || !mdb_read_columns(m_table.get())
            || m_table->columns->len != m_table->num_cols)
            throw Error(QStringLiteral("读不出 Access 数据库 %1 中的表 %2").arg(native(m_path), name));
        m_sources = std::vector<SourceColumn>(m_table->num_cols);
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, i));
            SourceColumn &source = m_sources[i];
            source.name = QString::fromUtf8(col->name);
            source.type = col->col_type;
            source.bound.reset(new char[m_mdb->bind_size]());
            mdb_bind_column(m_table.get(), int(i + 1), source.bound.get(), &source.length);
            m_columns << Column{source.name, kindOf(source.type)};
        }
        mdb_rewind_table(m_table.get());
    }
    const QList<Column> &columns() const override { return m_columns; }
    qint64 definedRows() const override { return m_table->num_rows; }
    bool next(QVariantList &values) override
    {
        if (!mdb_fetch_row(m_table.get()))
            return false;
        ++m_rows;
        // NULL and empty text look alike in the bound values; the
        // cracked row tells them apart and holds the stored numbers.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(m_mdb, int(m_table->cur_row) - 1, &start, &size) != 0)
            throw Error(QStringLiteral("读不出 Access 数据库 %1 中表 %2 的第 %3 行").arg(native(m_path), m_name).arg(m_rows));
        MdbField fields[256];
        const int count = mdb_crack_row(m_table.get(), start & 0x1fff, size, fields);
        if (count < int(m_sources.size()) || count > 256)
            throw Error(QStringLiteral("读不出 Access 数据库 %1 中表 %2 的第 %3 行").arg(native(m_path), m_name).arg(m_rows));
        values = QVariantList(qsizetype(m_sources.size()));
        for (int f = 0; f < count; ++f) {
            const int c = fields[f].colnum;
            if (c >= 0 && c < int(m_sources.size()))
                values[c] = value(m_sources[size_t(c)], fields[f]);
        }
        return true;
    }

private:
    QVariant value(const SourceColumn &column, const MdbField &field) const
    {
        if (column.type == MDB_BOOL)
            return QVariant(qlonglong(field.is_null ? 0 : 1)); // a yes/no is kept in the null mask
        if (field.is_null)
            return QVariant();
        // A damaged file can point a value outside its page.
        static const QHash<int, int> sizes{{MDB_DOUBLE, 8}, {MDB_FLOAT, 4}, {MDB_LONGINT, 4}, {MDB_INT, 2}, {MDB_BYTE, 1}};
        const int need = sizes.value(column.type, 0);
        if (field.start < 0 || field.siz < need || field.start + need > m_mdb->fmt->pg_size)
            throw Error(QStringLiteral("Access 数据库 %1 已损坏（列 %2）").arg(native(m_path), column.name));
        const unsigned char *page = m_mdb->pg_buf;
        switch (column.type) {
        case MDB_DOUBLE:
            return QVariant(mdb_get_double(const_cast<unsigned char *>(page), field.start));
        case MDB_FLOAT:
            return QVariant(double(mdb_get_single(const_cast<unsigned char *>(page), field.start)));
        case MDB_LONGINT:
            return QVariant(qlonglong(mdb_get_int32(const_cast<unsigned char *>(page), field.start)));
        case MDB_INT:
            return QVariant(qlonglong(mdb_get_int16(const_cast<unsigned char *>(page), field.start)));
        case MDB_BYTE:
            return QVariant(qlonglong(mdb_get_byte(const_cast<unsigned char *>(page), field.start)));
        default:
            // The bound text lives until the row is written.
            return QVariant(QString::fromUtf8(column.bound.get(), column.length));
        }
    }

    MdbHandle *m_mdb;
    QString m_path, m_name;
    std::unique_ptr<MdbTableDef, TableFreer> m_table;
    std::vector<SourceColumn> m_sources;
    QList<Column> m_columns;
    int m_rows = 0;
};

// An Access file as libmdb reads it.
class MdbFile : public AccessFile
{
public:
    explicit MdbFile(const QString &path) : m_path(path)
    {
        // Jet 3 files keep their texts in the system's code page; the old
        // program ran on Chinese Windows. A code page the user set wins.
        if (!qEnvironmentVariableIsSet("MDB_JET3_CHARSET"))
            qputenv("MDB_JET3_CHARSET", "CP936");
        const QByteArray file = QFile::encodeName(path);
        if (!QFileInfo(path).isFile())
            throw Error(QStringLiteral("找不到 Access 数据库文件：%1").arg(native(path)));
        m_mdb.reset(mdb_open(file.constData(), MDB_NOFLAGS));
        if (!m_mdb || !mdb_read_catalog(m_mdb.get(), MDB_TABLE))
            throw Error(QStringLiteral("不是 Access 数据库文件，或者文件已损坏：%1").arg(native(path)));
    }
    std::unique_ptr<AccessTable> table(const QString &name) override
    {
        const QByteArray utf8 = name.toUtf8();
        MdbCatalogEntry *entry = mdb_get_catalogentry_by_name(m_mdb.get(), utf8.constData());
        if (!entry || entry->object_type != MDB_TABLE)
            throw Error(QStringLiteral("Access 数据库 %1 中缺少表 %2").arg(native(m_path), name));
        return std::make_unique<MdbTable>(m_mdb.get(), entry, m_path, name);
    }

private:
    QString m_path;
    std::unique_ptr<MdbHandle, MdbCloser> m_mdb;
};

// Copies one table into the database by its columns' names (in whatever
// order the file has them; columns the program's table lacks are added
// after its own); returns the rows copied.
int copyTable(Database &db, AccessFile &file, const QString &source, const QString &name, const QStringList &required)
{
    const std::unique_ptr<AccessTable> table = file.table(name);
    QStringList names;
    for (const AccessTable::Column &c : table->columns())
        names << c.name;
    for (const QString &column : required) {
        if (!names.contains(column))
            throw Error(QStringLiteral("Access 数据库 %1 的表 %2 中缺少列 %3").arg(native(source), name, column));
    }
    QStringList ours = db.columnsOf(name);
    for (const AccessTable::Column &c : table->columns()) {
        if (!ours.contains(c.name)) {
            db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(schema::quoted(name), schema::quoted(c.name), sqlType(c.kind, db.columnTypes())));
            ours << c.name;
        }
    }
    const std::unique_ptr<RowWriter> insert = db.engine().rowWriter(name, names);
    int rows = 0;
    QVariantList values;
    while (table->next(values)) {
        if (values.size() != names.size())
            throw Error(QStringLiteral("读不出 Access 数据库 %1 中表 %2 的第 %3 行").arg(native(source), name).arg(rows + 1));
        insert->add(values.constData());
        ++rows;
    }
    insert->finish();
    // A damaged page ends the rows early, or brings foreign ones: what was
    // read must be what the table's own definition says it holds.
    if (rows != table->definedRows()) {
        throw Error(QStringLiteral("Access 数据库 %1 已损坏：表 %2 应有 %3 行，读出 %4 行")
                        .arg(native(source), name)
                        .arg(table->definedRows())
                        .arg(rows));
    }
    return rows;
}

} // namespace

ImportSummary importTables(AccessFile &file, const QString &source, const QString &target)
{
    NewDatabase fresh(target);
    Transaction transaction(fresh.db());
    ImportSummary summary;
    summary.children = copyTable(fresh.db(), file, source, schema::kChildren, schema::childColumns());
    for (const QString &table : schema::normTables()) {
        const int rows = copyTable(fresh.db(), file, source, table, {schema::kAgeKey, schema::kMean, schema::kSd});
        if (rows == 0)
            throw Error(QStringLiteral("Access 数据库 %1 中的标准表 %2 是空的，不能用来评价").arg(native(source), table));
        summary.normRows += rows;
    }
    transaction.commit();
    fresh.publish();
    return summary;
}

ImportSummary importAccess(const QString &source, const QString &target)
{
    checkNewPath(target);
    MdbFile file(source);
    return importTables(file, source, target);
}

namespace {
AccessImporter &importer()
{
    static AccessImporter current = importAccess;
    return current;
}
} // namespace

void setAccessImporter(AccessImporter run)
{
    importer() = run ? std::move(run) : AccessImporter(importAccess);
}

ImportSummary runAccessImport(const QString &source, const QString &target)
{
    if (!isServerLocation(target))
        return importer()(source, target);
    // The import makes whole files: into a new one first, then every table
    // of it onto the server, all or nothing.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw Error(QStringLiteral("不能建临时文件夹：%1").arg(folder.errorString()));
    const QString file = folder.filePath(QStringLiteral("dat.db"));
    const ImportSummary summary = importer()(source, file);
    copyDatabase(file, target);
    return summary;
}

QString legacyWaitingBeside(const QString &database)
{
    if (isServerLocation(database))
        return QString();
    const QFileInfo info(database);
    const QString legacy = info.absoluteDir().filePath(QStringLiteral("dat.mdb"));
    // Only the documented name: a mistyped --database is a missing file, not a new import.
    if (info.fileName() != QLatin1String("dat.db") || info.exists() || info.isSymLink() || !QFileInfo(legacy).isFile())
        return QString();
    return legacy;
}

QString importLegacyBeside(const QString &database)
{
    const QString legacy = legacyWaitingBeside(database);
    if (legacy.isEmpty())
        return QString();
    const ImportSummary summary = runAccessImport(legacy, database);
    return QStringLiteral("已从旧版数据库 %1 导入 %2 名儿童和 %3 行标准数据，今后数据保存在 %4。")
        .arg(native(legacy))
        .arg(summary.children)
        .arg(summary.normRows)
        .arg(native(database));
}

} // namespace store
