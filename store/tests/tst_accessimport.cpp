#include "support.h"

#include "import/accessimport.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/database.h"

#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>

using namespace testsupport;

namespace {

const QString kData = QStringLiteral(TAVRISK_FIXTURES);


// The rows of an mdb-export CSV file.
QList<QStringList> readCsv(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? parseCsv(QString::fromUtf8(file.readAll())) : QList<QStringList>{};
}

// Every cell of a table against the CSV: texts equal, numbers equal as numbers.
void compareTable(store::Database &db, const QString &table, const QString &csv)
{
    const QList<QStringList> expected = readCsv(csv);
    QVERIFY(!expected.isEmpty());
    QSqlQuery q = db.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 编号").arg(table));
    db.exec(q);
    int row = 1;
    while (q.next()) {
        QVERIFY2(row < expected.size(), qPrintable(table));
        const QStringList &cells = expected.at(row);
        QCOMPARE(cells.size(), q.record().count());
        for (int c = 0; c < cells.size(); ++c) {
            const QVariant v = q.value(c);
            if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) {
                bool ok = false;
                const double number = cells.at(c).toDouble(&ok);
                QVERIFY2(ok, qPrintable(cells.at(c)));
                QCOMPARE(v.toDouble(), number);
            } else {
                QCOMPARE(v.toString(), cells.at(c));
            }
        }
        ++row;
    }
    QCOMPARE(row, int(expected.size()));
}

// An Access file as a reader would give it, made table by table: each
// refusal is the program's own rule, whatever the file's bytes.
class GivenFile : public store::AccessFile
{
public:
    struct Table
    {
        QList<store::AccessTable::Column> columns;
        QList<QVariantList> rows;
        qint64 defined = -1; // -1: as many as there are rows
    };
    QMap<QString, Table> tables;

    // A whole file: two children, each norm table two ages.
    static GivenFile whole()
    {
        using Kind = store::AccessTable::Kind;
        GivenFile file;
        Table children;
        children.columns << store::AccessTable::Column{QStringLiteral("编号"), Kind::Integer};
        for (const QString &c : store::schema::childColumns())
            children.columns << store::AccessTable::Column{c, store::schema::isNumberColumn(c) ? Kind::Real : Kind::Text};
        children.rows << QVariantList{7, QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2003-5"), QStringLiteral("5.0"),
                                      QStringLiteral("4.9"), 17.5, 105.0, QStringLiteral("120"), QVariant(), QVariant()}
                      << QVariantList{9, QStringLiteral("中一班"), QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2002-8"), QVariant(),
                                      QVariant(), 19.0, 110.5, QVariant(), QVariant(), QVariant()};
        file.tables.insert(store::schema::kChildren, children);
        for (const QString &t : store::schema::normTables()) {
            Table norms;
            norms.columns << store::AccessTable::Column{QStringLiteral("编号"), Kind::Integer}
                          << store::AccessTable::Column{store::schema::kAgeKey, Kind::Text}
                          << store::AccessTable::Column{store::schema::kMean, Kind::Real} << store::AccessTable::Column{store::schema::kSd, Kind::Real};
            norms.rows << QVariantList{1, QStringLiteral("4.0"), 100.5, 4.2} << QVariantList{2, QStringLiteral("4.1"), 101.0, 4.3};
            file.tables.insert(t, norms);
        }
        return file;
    }

    std::unique_ptr<store::AccessTable> table(const QString &name) override
    {
        if (!tables.contains(name))
            throw store::Error(QStringLiteral("Access 数据库 given.mdb 中缺少表 %1").arg(name));
        return std::make_unique<Given>(tables.value(name));
    }

private:
    class Given : public store::AccessTable
    {
    public:
        explicit Given(Table table) : m_table(std::move(table)) {}
        const QList<Column> &columns() const override { return m_table.columns; }
        bool next(QVariantList &values) override
        {
            if (m_next >= m_table.rows.size())
                return false;
            values = m_table.rows.at(m_next++);
            return true;
        }
        qint64 definedRows() const override { return m_table.defined < 0 ? m_table.rows.size() : m_table.defined; }

    private:
        Table m_table;
        qsizetype m_next = 0;
    };
};

} // namespace

class AccessImportTest : public QObject
{
    Q_OBJECT

private slots:
    void everyCell_comesOver_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("Jet 4") << QStringLiteral("dat.mdb");
        QTest::newRow("Access 2007") << QStringLiteral("dat.accdb");
        QTest::newRow("folder with spaces and Chinese") << QStringLiteral("path with spaces 中文/dat.mdb");
    }
    void everyCell_comesOver()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("数据 库/dat.db"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("数据 库")));
        const store::ImportSummary summary = store::importAccess(QDir(kData).filePath(source), target);
        QCOMPARE(summary.children, 40);
        QCOMPARE(summary.normRows, 84 * 3 + 83);
        store::Database db(target);
        compareTable(db, QStringLiteral("dat"), QDir(kData).filePath(QStringLiteral("dat.expected.csv")));
        for (const QString &t : {QStringLiteral("bg"), QStringLiteral("bz"), QStringLiteral("gg"), QStringLiteral("gz")})
            compareTable(db, t, QDir(kData).filePath(t + QStringLiteral(".expected.csv")));
    }

    void nullsEmptyTextsNumbersAndIds_asStored()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("dat.db"));
        store::importAccess(QDir(kData).filePath(QStringLiteral("dat.mdb")), target);
        store::Database db(target);
        auto one = [&](const QString &sql) {
            QSqlQuery q = db.prepare(sql);
            db.exec(q);
            q.next();
            return q.value(0);
        };
        QCOMPARE(one(QStringLiteral("SELECT typeof(血色素) || '/' || 血色素 FROM dat WHERE 编号 = 4")).toString(), QStringLiteral("text/"));
        // An imported database is of the current schema, with the standard's lines; its
        // grading tables are the old program's, so no norm set is named.
        QCOMPARE(one(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toInt(), store::schema::kVersion);
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM growth_lines")).toInt(), 728);
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM meta WHERE key = 'norms'")).toInt(), 0);
        QCOMPARE(one(QStringLiteral("SELECT typeof(视力左) FROM dat WHERE 编号 = 20")).toString(), QStringLiteral("null"));
        QCOMPARE(one(QStringLiteral("SELECT typeof(体重) FROM dat WHERE 编号 = 23")).toString(), QStringLiteral("null"));
        QCOMPARE(one(QStringLiteral("SELECT typeof(出生年月) FROM dat WHERE 编号 = 27")).toString(), QStringLiteral("null"));
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL")).toInt(), 2);
        QCOMPARE(one(QStringLiteral("SELECT 身高 FROM dat WHERE 编号 = 12")).toDouble(), 98.9);
        QCOMPARE(one(QStringLiteral("SELECT count(*) FROM dat WHERE 编号 = 21")).toInt(), 0);
        QCOMPARE(one(QStringLiteral("SELECT 姓名 FROM dat WHERE 编号 = 18")).toString(), QStringLiteral("刘\"贝贝\""));
        QCOMPARE(one(QStringLiteral("SELECT SD FROM gg WHERE 岁月 = '45'")).toDouble(), 0.0);
        db.exec(QStringLiteral("INSERT INTO dat (姓名) VALUES ('新来的')"));
        QCOMPARE(one(QStringLiteral("SELECT max(编号) FROM dat")).toInt(), 42);
    }

    void emptyChildrenTable_importsNorms()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("dat.db"));
        const store::ImportSummary summary = store::importAccess(QDir(kData).filePath(QStringLiteral("dat-empty.mdb")), target);
        QCOMPARE(summary.children, 0);
        QCOMPARE(summary.normRows, 84 * 3 + 83);
    }

    void failures_leaveNothingBehind_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("keepBytes"); // a damaged copy: only the first bytes of the file; 0 for all
        QTest::addColumn<int>("childrenDefined"); // a damaged copy: the children table's definition says so many rows; 0 as it is
        QTest::addColumn<QString>("message");
        QTest::newRow("missing table") << QStringLiteral("dat-missing-table.mdb") << 0 << 0 << QStringLiteral("中缺少表 gz");
        QTest::newRow("not an Access file") << QStringLiteral("dat.expected.csv") << 0 << 0 << QStringLiteral("不是 Access 数据库文件");
        QTest::newRow("no such file") << QStringLiteral("nope.mdb") << 0 << 0 << QStringLiteral("找不到 Access 数据库文件");
        // Cut short, the last tables' rows are gone while their definitions remain.
        QTest::newRow("truncated, last table empty") << QStringLiteral("dat.mdb") << 196608 << 0 << QStringLiteral("表 gz 应有 84 行，读出 0 行");
        QTest::newRow("truncated, norms lost") << QStringLiteral("dat.mdb") << 150000 << 0 << QStringLiteral("表 bz 应有 83 行，读出 0 行");
        // A table that yields more rows than its definition says, or fewer.
        QTest::newRow("a row more than defined") << QStringLiteral("dat.mdb") << 0 << 39 << QStringLiteral("表 dat 应有 39 行，读出 40 行");
        QTest::newRow("a row fewer than defined") << QStringLiteral("dat.mdb") << 0 << 41 << QStringLiteral("表 dat 应有 41 行，读出 40 行");
    }
    void failures_leaveNothingBehind()
    {
        QFETCH(QString, source);
        QFETCH(int, keepBytes);
        QFETCH(int, childrenDefined);
        QFETCH(QString, message);
        QTemporaryDir dir, damaged;
        QString sourcePath = QDir(kData).filePath(source);
        if (keepBytes > 0 || childrenDefined > 0) {
            QFile whole(sourcePath);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            QByteArray bytes = keepBytes > 0 ? whole.read(keepBytes) : whole.readAll();
            if (childrenDefined > 0) {
                // The children table's definition is page 24 (Jet 4, 4 KiB
                // pages); its row count stands at byte 16 of the page.
                constexpr qsizetype kRowCount = 24 * 4096 + 16;
                QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + kRowCount), quint32(40));
                qToLittleEndian<quint32>(quint32(childrenDefined), bytes.data() + kRowCount);
            }
            sourcePath = damaged.filePath(source);
            QFile copy(sourcePath);
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(bytes);
        }
        QByteArray before;
        if (QFile in(sourcePath); in.open(QIODevice::ReadOnly))
            before = in.readAll();
        const QString target = dir.filePath(QStringLiteral("dat.db"));
        const QString failure = failureOf([&] { store::importAccess(sourcePath, target); });
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        if (QFile in(sourcePath); in.open(QIODevice::ReadOnly))
            QCOMPARE(in.readAll(), before);
    }

    // Every table can be what is wrong with a file; each refusal leaves no
    // file behind.
    void eachTable_refusedWhole_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        for (const QString &t : QStringList{store::schema::kChildren} + store::schema::normTables()) {
            QTest::addRow("%s missing", qPrintable(t)) << t << QStringLiteral("missing") << QStringLiteral("中缺少表 %1").arg(t);
            QTest::addRow("%s: a row fewer than defined", qPrintable(t)) << t << QStringLiteral("fewer") << QStringLiteral("表 %1 应有 3 行，读出 2 行").arg(t);
            QTest::addRow("%s: a row more than defined", qPrintable(t)) << t << QStringLiteral("more") << QStringLiteral("表 %1 应有 1 行，读出 2 行").arg(t);
            const QString column = t == store::schema::kChildren ? store::schema::kWeight : store::schema::kSd;
            QTest::addRow("%s without %s", qPrintable(t), qPrintable(column)) << t << QStringLiteral("column")
                                                                              << QStringLiteral("表 %1 中缺少列 %2").arg(t, column);
        }
        for (const QString &t : store::schema::normTables())
            QTest::addRow("%s empty", qPrintable(t)) << t << QStringLiteral("empty") << QStringLiteral("标准表 %1 是空的").arg(t);
    }
    void eachTable_refusedWhole()
    {
        QFETCH(QString, table);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        GivenFile file = GivenFile::whole();
        GivenFile::Table &given = file.tables[table];
        if (fault == QLatin1String("missing")) {
            file.tables.remove(table);
        } else if (fault == QLatin1String("fewer")) {
            given.defined = 3;
        } else if (fault == QLatin1String("more")) {
            given.defined = 1;
        } else if (fault == QLatin1String("empty")) {
            given.rows.clear();
        } else {
            const QString column = table == store::schema::kChildren ? store::schema::kWeight : store::schema::kSd;
            for (qsizetype c = 0; c < given.columns.size(); ++c) {
                if (given.columns.at(c).name == column) {
                    given.columns.removeAt(c);
                    for (QVariantList &row : given.rows)
                        row.removeAt(c);
                }
            }
        }
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("dat.db"));
        const QString failure = failureOf([&] { store::importTables(file, QStringLiteral("given.mdb"), target); });
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Columns come over by their names, in whatever order the file keeps
    // them; a column the program does not know comes over after its own.
    void columnsInAnotherOrder_comeOverByName()
    {
        GivenFile file = GivenFile::whole();
        for (GivenFile::Table &table : file.tables) {
            std::reverse(table.columns.begin(), table.columns.end());
            for (QVariantList &row : table.rows)
                std::reverse(row.begin(), row.end());
        }
        GivenFile::Table &children = file.tables[store::schema::kChildren];
        children.columns.insert(3, store::AccessTable::Column{QStringLiteral("备注"), store::AccessTable::Kind::Text});
        children.rows[0].insert(3, QStringLiteral("过敏"));
        children.rows[1].insert(3, QVariant());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("dat.db"));
        const store::ImportSummary summary = store::importTables(file, QStringLiteral("given.mdb"), target);
        QCOMPARE(summary.children, 2);
        QCOMPARE(summary.normRows, 8);
        store::Database db(target);
        QSqlQuery q = db.prepare(QStringLiteral("SELECT 编号, 姓名, 出生年月, 体重, 身高, 视力左, 血色素, 备注 FROM dat ORDER BY 编号"));
        db.exec(q);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), 7);
        QCOMPARE(q.value(1).toString(), QStringLiteral("甲"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("2003-5"));
        QCOMPARE(q.value(3).toDouble(), 17.5);
        QCOMPARE(q.value(4).toDouble(), 105.0);
        QCOMPARE(q.value(5).toString(), QStringLiteral("5.0"));
        QCOMPARE(q.value(6).toString(), QStringLiteral("120"));
        QCOMPARE(q.value(7).toString(), QStringLiteral("过敏"));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("乙"));
        QVERIFY(q.value(5).isNull());
        QCOMPARE(db.columnsOf(QStringLiteral("dat")).indexOf(QStringLiteral("备注")), store::schema::childColumns().size() + 1);
        QSqlQuery norms = db.prepare(QStringLiteral("SELECT 岁月, X, SD FROM bg ORDER BY 编号"));
        db.exec(norms);
        QVERIFY(norms.next());
        QCOMPARE(norms.value(0).toString(), QStringLiteral("4.0"));
        QCOMPARE(norms.value(1).toDouble(), 100.5);
        QCOMPARE(norms.value(2).toDouble(), 4.2);
    }

    void existingTarget_isRefused()
    {
        TempDatabase existing;
        const QString failure =
            failureOf([&] { store::importAccess(QDir(kData).filePath(QStringLiteral("dat.mdb")), existing.path()); });
        QVERIFY2(failure.startsWith(QStringLiteral("文件已存在")), qPrintable(failure));
    }

    void legacyBesideMissingDatabase_isImportedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(QDir(kData).filePath(QStringLiteral("dat.mdb")), dir.filePath(QStringLiteral("dat.mdb"))));
        const QString database = dir.filePath(QStringLiteral("dat.db"));
        const QString notice = store::importLegacyBeside(database);
        QVERIFY2(notice.contains(QStringLiteral("40 名儿童")), qPrintable(notice));
        QVERIFY(QFile::exists(database));
        QCOMPARE(store::importLegacyBeside(database), QString());
        QTemporaryDir empty;
        QCOMPARE(store::importLegacyBeside(empty.filePath(QStringLiteral("dat.db"))), QString());
    }
};

QTEST_GUILESS_MAIN(AccessImportTest)
#include "tst_accessimport.moc"
