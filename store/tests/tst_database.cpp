#include "support.h"

#include "store/error.h"
#include "store/files.h"
#include "store/recordset.h"
#include "store/seed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>

using namespace testsupport;

class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void missingFile_isNamed_andNotCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QCOMPARE(failureOf([&] { store::Database db(path); }),
                 QStringLiteral("找不到数据库文件：%1").arg(QDir::toNativeSeparators(path)));
        QVERIFY(!QFile::exists(path));
    }

    void fileThatIsNoDatabase_isRefused_andLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray junk = QByteArray("This is a letter, not a database.\n").repeated(200);
        file.write(junk);
        file.close();
        const QString message = failureOf([&] { store::Database db(path); });
        QVERIFY2(message.contains(QStringLiteral("文件不是数据库")), qPrintable(message));
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), junk);
    }

    void init_writesSchemaNormsAndVersion_data()
    {
        QTest::addColumn<QString>("norms");
        QTest::addColumn<QString>("boysWeightAt311");
        QTest::newRow("cn2009") << QStringLiteral("cn2009") << QStringLiteral("311|16.99|1.89");
        QTest::newRow("who") << QStringLiteral("who2006-2007") << QStringLiteral("311|16.77|2.09");
    }
    void init_writesSchemaNormsAndVersion()
    {
        QFETCH(QString, norms);
        QFETCH(QString, boysWeightAt311);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.db"));
        store::createDatabase(path, norms, false);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("new.db")});
        store::Database db(path);
        auto all = [&](const QString &sql) {
            QSqlQuery q = db.prepare(sql);
            db.exec(q);
            QStringList rows;
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                rows << cells.join(QLatin1Char('|'));
            }
            return rows;
        };
        QCOMPARE(all(QStringLiteral("SELECT name, type, pk FROM pragma_table_info('dat')")),
                 (QStringList{QStringLiteral("编号|INTEGER|1"), QStringLiteral("班级|TEXT|0"), QStringLiteral("姓名|TEXT|0"),
                              QStringLiteral("性别|TEXT|0"), QStringLiteral("出生年月|TEXT|0"), QStringLiteral("视力左|TEXT|0"),
                              QStringLiteral("视力右|TEXT|0"), QStringLiteral("体重|REAL|0"), QStringLiteral("身高|REAL|0"),
                              QStringLiteral("血色素|TEXT|0"), QStringLiteral("体重评价|TEXT|0"), QStringLiteral("身高评价|TEXT|0")}));
        for (const QString &table : store::schema::normTables())
            QCOMPARE(all(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringList{QStringLiteral("96")});
        QCOMPARE(all(QStringLiteral("SELECT 岁月, X, SD FROM bz WHERE 岁月 = '311'")), QStringList{boysWeightAt311});
        QCOMPARE(all(QStringLiteral("SELECT 岁月 FROM gg WHERE rowid IN (1, 8, 12, 96)")),
                 (QStringList{QStringLiteral("00"), QStringLiteral("07"), QStringLiteral("011"), QStringLiteral("711")}));
        QCOMPARE(all(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")), QStringList{QStringLiteral("1")});
        QCOMPARE(all(QStringLiteral("SELECT count(*) FROM dat")), QStringList{QStringLiteral("0")});
        QCOMPARE(all(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("delete")});
        QCOMPARE(all(QStringLiteral("PRAGMA synchronous")), QStringList{QStringLiteral("2")});
    }

    void init_demo_addsPlausibleChildren()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.db"));
        store::createDatabase(path, QStringLiteral("cn2009"), true);
        store::Database db(path);
        store::RecordSet children(&db, QStringLiteral("ADOQuery5"));
        children.setSql(QStringLiteral("select * from dat"));
        children.open();
        QVERIFY(children.rowCount() >= 24);
        QSet<QString> classes;
        const QDate today = QDate::currentDate();
        for (children.first(); !children.atEnd(); children.next()) {
            classes << children.field(QStringLiteral("班级")).text();
            const QStringList birth = children.field(QStringLiteral("出生年月")).text().split(QLatin1Char('-'));
            const int months = (today.year() - birth.at(0).toInt()) * 12 + today.month() - birth.at(1).toInt();
            QVERIFY2(months >= 24 && months < 84, qPrintable(QString::number(months)));
            const double kg = children.field(QStringLiteral("体重")).number();
            const double cm = children.field(QStringLiteral("身高")).number();
            QVERIFY(kg > 8 && kg < 35);
            QVERIFY(cm > 75 && cm < 135);
            QVERIFY(QStringList({QStringLiteral("男"), QStringLiteral("女")}).contains(children.field(QStringLiteral("性别")).text()));
        }
        QCOMPARE(classes.size(), 9);
        QVERIFY(!classes.contains(QStringLiteral("托班")));
    }

    void init_refusesExistingFile_andUnknownNorms()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        QCOMPARE(failureOf([&] { store::createDatabase(path, QStringLiteral("cn2009"), true); }),
                 QStringLiteral("文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(path)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
        const QString other = dir.filePath(QStringLiteral("other.db"));
        QCOMPARE(failureOf([&] { store::createDatabase(other, QStringLiteral("who"), false); }),
                 QStringLiteral("没有这套标准：who（可选：cn2009、who2006-2007）"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dat.db")});
    }

    void moveIntoPlace_replacesWhole_orRefuses_acrossDisks_data()
    {
        QTest::addColumn<QString>("fromFolder"); // empty: the target's own disk
        QTest::newRow("same disk") << QString();
        QTest::newRow("another disk") << QStringLiteral("/dev/shm");
    }
    void moveIntoPlace_replacesWhole_orRefuses_acrossDisks()
    {
        QFETCH(QString, fromFolder);
        if (!fromFolder.isEmpty() && !QFileInfo(fromFolder).isWritable())
            QSKIP("no second disk here");
        QTemporaryDir target, other(fromFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/moveXXXXXX")
                                                         : fromFolder + QStringLiteral("/tavrisk-XXXXXX"));
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const QString from = other.filePath(QStringLiteral("new.xlsx"));
        const QString to = target.filePath(QStringLiteral("名单.xlsx"));
        write(to, "old");
        write(from, "new");
        QCOMPARE(failureOf([&] { store::moveIntoPlace(from, to, false); }),
                 QStringLiteral("文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(to)));
        store::moveIntoPlace(from, to, true);
        QFile f(to);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("名单.xlsx")});
        QCOMPARE(f.permissions() & QFile::ReadOther, QFile::ReadOther);
    }

    void pathWithSpacesChineseAndSemicolon_works()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("幼儿园 数据;备份")));
        const QString path = dir.filePath(QStringLiteral("幼儿园 数据;备份/dat.db"));
        store::createDatabase(path, QStringLiteral("cn2009"), true);
        store::Database db(path);
        QCOMPARE(db.path(), path);
    }

    void lockedByAnotherProgram_saveWaitsThenFailsClearly()
    {
        TempDatabase file;
        file.addChildren({{QVariant(), QStringLiteral("甲")}});
        store::Database mine(file.path());
        store::RecordSet set(&mine, QStringLiteral("ADOQuery5"));
        set.setSql(QStringLiteral("select * from dat"));
        set.open();
        store::Database other(file.path());
        other.begin(); // holds the write lock
        set.edit();
        set.field(QStringLiteral("姓名")).setText(QStringLiteral("乙"));
        QString message;
        try {
            set.post();
        } catch (const store::Error &e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery5: 数据库正被另一个程序使用")), qPrintable(message));
        QCOMPARE(set.state(), store::RecordSet::State::Edit);
        other.rollback();
        set.post();
        QCOMPARE(file.texts(QStringLiteral("SELECT 姓名 FROM dat")), QStringList{QStringLiteral("乙")});
    }
};

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
