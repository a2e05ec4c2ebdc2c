// A district's database on a server, with real login roles: each
// kindergarten's role sees and changes only its own children, by every
// command and by SQL typed under that role; the office's role reads all and
// changes nothing but the thresholds. Needs the test server.
#include "program.h"
#include "support.h"
#include "workbookreader.h"

#include "store/district.h"

#include <QScopeGuard>

using namespace testsupport;

class DistrictTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerDatabase> m_server;
    QString m_a, m_b, m_office; // the roles
    QString as(const QString &role) const { return serverLocation(m_server->name(), role); }
    QString owner() const { return m_server->location(); }
    // One number read as the owner, who sees every kindergarten's rows.
    QString count(const QString &sql) const
    {
        store::Database db(owner());
        QSqlQuery q = db.prepare(sql);
        db.exec(q);
        return q.next() ? q.value(0).toString() : QString();
    }

private slots:
    void initTestCase()
    {
        if (testServer().isEmpty())
            QFAIL("TAVRISK_TEST_SERVER is not set: run the tests with ctest, which starts the test server");
        const qint64 pid = QCoreApplication::applicationPid();
        m_a = QStringLiteral("kg_a_%1").arg(pid);
        m_b = QStringLiteral("kg_b_%1").arg(pid);
        m_office = QStringLiteral("office_%1").arg(pid);
        for (const QString &role : {m_a, m_b, m_office})
            ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        m_server = std::make_unique<ServerDatabase>();
        const Result made = run({QStringLiteral("init"), owner(), QStringLiteral("--district"), QStringLiteral("--office"), m_office});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        QCOMPARE(run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("add"), QStringLiteral("阳光幼儿园"), QStringLiteral("--role"), m_a}, owner())).code, 0);
        const Result added = run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("add"), QStringLiteral("星星幼儿园"), QStringLiteral("--role"), m_b}, owner()));
        QCOMPARE(added.code, 0);
        QCOMPARE(added.out, QStringLiteral("园所,登录角色,儿童数\n阳光幼儿园,%1,0\n星星幼儿园,%2,0\n").arg(m_a, m_b));
        // Each kindergarten's staff type their children in, as psql would.
        store::Database(as(m_a)).exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES "
                                                     "('小一班', '甲', '男', '2021-5', 15, 100), ('小一班', '乙', '女', '2021-7', 14, 98)"));
        store::Database(as(m_b)).exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES "
                                                     "('大一班', '丙', '男', '2019-5', 19, 110)"));
    }
    void cleanupTestCase()
    {
        m_server.reset();
        for (const QString &role : {m_a, m_b, m_office})
            ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    }

    // The commands under a kindergarten's role see its own children only;
    // the office's see the whole district.
    void commands_seeOnlyTheirKindergarten()
    {
        const QString header = QStringLiteral("班级,姓名,性别,出生年月,视力左,视力右,体重,身高,血色素,体重评价,身高评价\n");
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(m_b))).out, header + QStringLiteral("大一班,丙,男,2019-5,,,19,110,,,\n"));
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(m_office))).out.count(QLatin1Char('\n')), 4);

        const Result graded = run(withDatabase({QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2024-9-1")}, as(m_a)));
        QCOMPARE(graded.code, 0);
        QVERIFY2(graded.err.contains(QStringLiteral("已评价 2 名儿童")), qPrintable(graded.err));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL")), QStringLiteral("2"));
        QCOMPARE(run(withDatabase({QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2024-9-1")}, as(m_a))).code, 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM checkups")), QStringLiteral("2"));

        // Each kindergarten's report heading is its own.
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("阳光")}, as(m_a))).code, 0);
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("星星")}, as(m_b))).code, 0);
        QVERIFY(run(withDatabase({QStringLiteral("heading")}, as(m_a))).out.contains(QStringLiteral("幼儿园：阳光\n")));

        // Another kindergarten's child is no child of theirs.
        const QString childOfA = count(QStringLiteral("SELECT min(编号) FROM dat"));
        const Result history = run(withDatabase({QStringLiteral("history"), QStringLiteral("--child"), childOfA}, as(m_b)));
        QCOMPARE(history.code, 1);
        QVERIFY(!history.out.contains(QStringLiteral("甲")));
        // The office changes nothing.
        const Result officeRun = run(withDatabase({QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2024-9-1")}, as(m_office)));
        QCOMPARE(officeRun.code, 1);
        QVERIFY2(officeRun.err.contains(QStringLiteral("不允许")), qPrintable(officeRun.err));
    }

    // SQL typed under another kindergarten's role, or the office's, never
    // reaches a kindergarten's rows: it fails, or it finds nothing.
    void sql_neverReachesAnotherKindergarten_data()
    {
        QTest::addColumn<QString>("who"); // b or office
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("answer"); // what a SELECT gives; "refused" for an error; "" for nothing changed
        QTest::newRow("count") << "b" << "SELECT count(*) FROM dat" << "1";
        QTest::newRow("read kept check-ups") << "b" << "SELECT count(*) FROM checkups" << "0";
        QTest::newRow("read headings") << "b" << "SELECT count(*) FROM meta WHERE value = '阳光'" << "0";
        QTest::newRow("update") << "b" << "UPDATE dat SET 体重 = 1 WHERE 班级 = '小一班'" << "";
        QTest::newRow("delete") << "b" << "DELETE FROM dat WHERE 姓名 = '甲'" << "";
        QTest::newRow("delete check-ups") << "b" << "DELETE FROM checkups" << "";
        QTest::newRow("delete the database's own rows") << "b" << "DELETE FROM meta WHERE key = 'schema_version'" << "";
        QTest::newRow("move a child over") << "b" << "UPDATE dat SET kindergarten = kindergarten - 1" << "refused";
        QTest::newRow("add a child to another") << "b"
                                                << "INSERT INTO dat (姓名, kindergarten) SELECT 'x', g FROM generate_series(1, 9) g "
                                                   "WHERE g <> (SELECT id FROM kindergartens)"
                                                << "refused";
        QTest::newRow("table of kindergartens") << "b" << "UPDATE kindergartens SET role = current_user" << "refused";
        QTest::newRow("see the kindergartens") << "b" << "SELECT count(*) FROM kindergartens" << "1";
        QTest::newRow("policies") << "b" << "DROP POLICY own_rows ON dat" << "refused";
        QTest::newRow("security off") << "b" << "ALTER TABLE dat DISABLE ROW LEVEL SECURITY" << "refused";
        QTest::newRow("norms") << "b" << "UPDATE bz SET \"X\" = 0" << "refused";
        QTest::newRow("thresholds") << "b" << "UPDATE thresholds SET value = 1" << "refused";
        QTest::newRow("statistics") << "b" << "SELECT count(*) FROM pg_stats WHERE tablename = 'dat'" << "0";
        QTest::newRow("office reads all") << "office" << "SELECT count(*) FROM dat" << "3";
        QTest::newRow("office updates") << "office" << "UPDATE dat SET 体重 = 1" << "refused";
        QTest::newRow("office deletes") << "office" << "DELETE FROM checkups" << "refused";
        QTest::newRow("office adds") << "office" << "INSERT INTO dat (姓名) VALUES ('x')" << "refused";
        QTest::newRow("office's kindergartens") << "office" << "UPDATE kindergartens SET name = 'x'" << "refused";
    }
    void sql_neverReachesAnotherKindergarten()
    {
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, answer);
        const QString before = count(QStringLiteral("SELECT string_agg(concat_ws('|', 编号, kindergarten, 姓名, 体重), ',' ORDER BY 编号) FROM dat"));
        const QString checkups = count(QStringLiteral("SELECT count(*) FROM checkups"));
        store::Database db(as(who == QLatin1String("b") ? m_b : m_office));
        QString got;
        try {
            QSqlQuery q = db.prepare(sql);
            db.exec(q);
            got = q.next() ? q.value(0).toString() : QString();
        } catch (const store::Error &) {
            got = QStringLiteral("refused");
        }
        QCOMPARE(got, answer);
        // Kindergarten A's rows are as they were.
        const QString after = count(QStringLiteral("SELECT string_agg(concat_ws('|', 编号, kindergarten, 姓名, 体重), ',' ORDER BY 编号) FROM dat"));
        QCOMPARE(after.section(QLatin1Char(','), 0, 1), before.section(QLatin1Char(','), 0, 1));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM checkups")), checkups);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM meta WHERE key = 'schema_version'")), QStringLiteral("1"));
    }

    // A renamed kindergarten keeps its children; one with children is not removed.
    void kindergartens_renamedKeepChildren_removedOnlyEmpty()
    {
        const auto kindergarten = [&](const QStringList &arguments) { return run(withDatabase(QStringList{QStringLiteral("kindergarten")} + arguments, owner())); };
        const Result renamed = kindergarten({QStringLiteral("rename"), QStringLiteral("星星幼儿园"), QStringLiteral("星星第二幼儿园")});
        QCOMPARE(renamed.code, 0);
        QVERIFY2(renamed.out.contains(QStringLiteral("星星第二幼儿园,%1,1\n").arg(m_b)), qPrintable(renamed.out));
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(m_b))).out.count(QLatin1Char('\n')), 2);

        const Result refused = kindergarten({QStringLiteral("remove"), QStringLiteral("星星第二幼儿园")});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("还有 1 名儿童")), qPrintable(refused.err));
        QCOMPARE(kindergarten({QStringLiteral("rename"), QStringLiteral("星星第二幼儿园"), QStringLiteral("阳光幼儿园")}).code, 1);
        QCOMPARE(kindergarten({QStringLiteral("add"), QStringLiteral("月亮幼儿园"), QStringLiteral("--role"), m_a}).code, 1);
        const Result noRole = kindergarten({QStringLiteral("add"), QStringLiteral("月亮幼儿园"), QStringLiteral("--role"), QStringLiteral("nobody_here")});
        QCOMPARE(noRole.code, 1);
        QVERIFY2(noRole.err.contains(QStringLiteral("没有角色“nobody_here”")), qPrintable(noRole.err));
        // A kindergarten's role cannot keep the table of kindergartens.
        QCOMPARE(run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("remove"), QStringLiteral("阳光幼儿园")}, as(m_b))).code, 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM kindergartens")), QStringLiteral("2"));
    }

    // A kindergarten's file moves in under its kindergarten: its staff then
    // get the same lists, reports and histories as from the file; another
    // kindergarten's children stay where they were.
    void copy_aKindergartensFileIn()
    {
        QTemporaryDir dir;
        const QString file = demoDatabase(dir);
        QCOMPARE(run(withDatabase({QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")}, file)).code, 0);
        const QString othersBefore = run(withDatabase({QStringLiteral("list")}, as(m_b))).out;
        const QStringList copy{QStringLiteral("copy"), file, as(m_a), QStringLiteral("--kindergarten"), QStringLiteral("阳光幼儿园")};

        const Result refused = run(copy);
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("--replace")), qPrintable(refused.err));
        const Result copied = run(copy + QStringList{QStringLiteral("--replace")});
        QVERIFY2(copied.code == 0, qPrintable(copied.err));
        QVERIFY2(copied.err.contains(QStringLiteral("儿童 36 名")), qPrintable(copied.err));
        for (const QStringList &command : {QStringList{QStringLiteral("list")},
                                           QStringList{QStringLiteral("report"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")},
                                           QStringList{QStringLiteral("history"), QStringLiteral("--child"), QStringLiteral("赵诗涵")}}) {
            const Result onFile = run(withDatabase(command, file));
            QCOMPARE(run(withDatabase(command, as(m_a))).out, onFile.out);
        }
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(m_b))).out, othersBefore);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM dat")), QString::number(36 + othersBefore.count(QLatin1Char('\n')) - 1));
        // Not into another kindergarten's.
        const Result intoOther = run({QStringLiteral("copy"), file, as(m_a), QStringLiteral("--kindergarten"), QStringLiteral("星星第二幼儿园"),
                                      QStringLiteral("--replace")});
        QCOMPARE(intoOther.code, 1);
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, as(m_b))).out, othersBefore);
    }

    // The office's statistics: a row per kindergarten and the district's
    // total, the same from the server as from the kindergartens' own files
    // (each kindergarten copied out under its own role).
    void reportByKindergarten_sameFromServerAndFiles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("statistics") << QStringList{};
        QTest::newRow("follow-up") << QStringList{QStringLiteral("--children")};
    }
    void reportByKindergarten_sameFromServerAndFiles()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QStringList files;
        for (const QString &role : {m_a, m_b}) {
            const QString file = dir.filePath(role + QStringLiteral(".db"));
            QCOMPARE(run({QStringLiteral("copy"), as(role), file}).code, 0);
            files << file;
        }
        const QStringList report = QStringList{QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--cutoff"),
                                               QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")}
                                   + arguments;
        const Result fromServer = run(withDatabase(report, as(m_office)));
        QCOMPARE(fromServer.code, 0);
        const QStringList lines = fromServer.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (arguments.isEmpty()) {
            QCOMPARE(lines.size(), 4);
            QVERIFY(lines.at(1).startsWith(QStringLiteral("阳光幼儿园,36,36,")));
            QVERIFY(lines.at(2).startsWith(QStringLiteral("星星第二幼儿园,1,1,")));
            QVERIFY(lines.at(3).startsWith(QStringLiteral("合计,37,37,")));
        } else {
            QVERIFY(lines.size() > 2);
            QVERIFY(lines.at(0).startsWith(QStringLiteral("园所,编号,班级,")));
        }
        // The files are named by their report heading.
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("阳光幼儿园")}, files.at(0))).code, 0);
        QCOMPARE(run(withDatabase({QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("星星第二幼儿园")}, files.at(1))).code, 0);
        const Result fromFiles = run(report + files);
        QCOMPARE(fromFiles.code, 0);
        if (arguments.isEmpty())
            QCOMPARE(fromFiles.out, fromServer.out);
        else // the same children, numbered as each kindergarten numbers them
            QCOMPARE(fromFiles.out.count(QStringLiteral("\r\n")), fromServer.out.count(QStringLiteral("\r\n")));
        // Never written over one of the databases it reads.
        const Result over = run(QStringList{QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--output"), files.at(1)} + files);
        QCOMPARE(over.code, 1);
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, files.at(1))).code, 0);
        // A kindergarten's role gets its own row only.
        QCOMPARE(run(withDatabase(report, as(m_b))).out.count(QStringLiteral("\r\n")), arguments.isEmpty() ? 3 : 2);
    }

    // The office's report walks the district in parts by the children's
    // numbers, a few parts at once: 20,000 children numbered on from 20001,
    // of both kindergartens in turn, are each counted once under their own
    // kindergarten and listed in the order of their numbers.
    void reportByKindergarten_walkedInParts()
    {
        const QStringList statistics{QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--cutoff"),
                                     QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")};
        const auto rows = [&] { return parseCsv(run(withDatabase(statistics, as(m_office))).out); };
        const QList<QStringList> before = rows();
        QCOMPARE(before.size(), 4); // titles, two kindergartens, the total
        store::Database db(owner());
        // Underweight, to be followed up: odd numbers the first kindergarten's, even the second's.
        db.exec(QStringLiteral("INSERT INTO dat (编号, 班级, 姓名, 性别, 出生年月, 体重, 身高, kindergarten) "
                               "SELECT n, '小一班', '远' || n, '男', '2021-5', 9, 100, "
                               "(SELECT id FROM kindergartens WHERE name = CASE WHEN n % 2 = 1 THEN '%1' ELSE '%2' END) "
                               "FROM generate_series(20001, 40000) n")
                    .arg(before.at(1).at(0), before.at(2).at(0)));
        const auto removeAdded = qScopeGuard([&] { db.exec(QStringLiteral("DELETE FROM dat WHERE 编号 > 20000")); });

        const QList<QStringList> after = rows();
        QCOMPARE(after.size(), before.size());
        for (qsizetype row = 1; row < after.size(); ++row)
            QCOMPARE(after.at(row).at(1).toInt(), before.at(row).at(1).toInt() + (row == 3 ? 20000 : 10000));
        const QList<QStringList> listed = parseCsv(run(withDatabase(statistics + QStringList{QStringLiteral("--children")}, as(m_office))).out);
        qint64 previous = 0, next = 20001;
        for (qsizetype row = 1; row < listed.size(); ++row) {
            const qint64 id = listed.at(row).at(1).toLongLong();
            QVERIFY2(id > previous, qPrintable(listed.at(row).join(u',')));
            previous = id;
            if (id > 20000) {
                QCOMPARE(id, next++);
                QCOMPARE(listed.at(row).at(0), before.at(id % 2 == 1 ? 1 : 2).at(0));
            }
        }
        QCOMPARE(next, 40001);
    }

    // The district's tables are its owner's: a kindergarten opening an older
    // district is told who upgrades it, and changes nothing; the owner's
    // opening upgrades it. The children's shared counter moves forward only.
    void kindergarten_neitherUpgradesNorWindsBackTheDistrict()
    {
        const QString version = count(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'"));
        // As an earlier version left a district: no numbering of its own, no row locks.
        store::Database older(owner());
        for (const QString &table : {QStringLiteral("dat"), QStringLiteral("checkups"), QStringLiteral("child_checks"), QStringLiteral("promotion_moves")})
            older.exec(QStringLiteral("DROP TRIGGER tavrisk_own_child ON %1").arg(table));
        older.exec(QStringLiteral("DROP FUNCTION tavrisk_take_child_ids(integer)"));
        older.exec(QStringLiteral("DROP TABLE child_numbers"));
        older.exec(QStringLiteral("REVOKE UPDATE (id) ON kindergartens FROM %1").arg(m_b));
        older.exec(QStringLiteral("UPDATE meta SET value = '3' WHERE key = 'schema_version'"));
        const QStringList evaluate{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")};
        const Result refused = run(withDatabase(evaluate, as(m_b)));
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("须由数据库的所有者")), qPrintable(refused.err));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM meta WHERE key = 'schema_version'")), QStringLiteral("1"));
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, owner())).code, 0);
        QCOMPARE(count(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")), QStringLiteral("3")); // read only
        QCOMPARE(run(withDatabase(evaluate, owner())).code, 0);
        QCOMPARE(count(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")), version);
        QCOMPARE(run(withDatabase(evaluate, as(m_b))).code, 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM dat d WHERE NOT EXISTS (SELECT 1 FROM child_numbers n WHERE n.id = d.编号 "
                                      "AND n.kindergarten = d.kindergarten)")),
                 QStringLiteral("0"));

        const QString next = count(QStringLiteral("SELECT last_value FROM dat_编号_seq"));
        store::Database kindergarten(as(m_b));
        QVERIFY(failureOf([&] { kindergarten.exec(QStringLiteral("SELECT setval('dat_编号_seq', 1)")); }).contains(QStringLiteral("不允许")));
        QCOMPARE(count(QStringLiteral("SELECT last_value FROM dat_编号_seq")), next);
        kindergarten.exec(QStringLiteral("SELECT tavrisk_take_child_ids(5)"));
        QCOMPARE(count(QStringLiteral("SELECT last_value FROM dat_编号_seq")), QString::number(next.toLongLong() + 5));
    }

    // Each kindergarten writes under its own lock: another kindergarten's run
    // goes through while one kindergarten's writer holds its own; a second
    // writer of the same kindergarten waits, then is told, and so does the
    // office, whose thresholds are every kindergarten's.
    void writeLock_isTheKindergartensOwn()
    {
        store::Database a(as(m_a));
        store::Transaction held(a);
        const QStringList evaluate{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")};
        const Result other = run(withDatabase(evaluate, as(m_b)));
        QVERIFY2(other.code == 0, qPrintable(other.err));
        for (const QString &role : {m_a, m_office}) {
            store::Database second(as(role));
            QVERIFY(failureOf([&] { store::Transaction waits(second); }).contains(QStringLiteral("数据库正被另一个程序使用")));
        }
        held.commit();
        const Result after = run(withDatabase(evaluate, as(m_a)));
        QVERIFY2(after.code == 0, qPrintable(after.err));
    }

    // The district's statistics as a workbook and as a PDF: the rows are the
    // kindergartens, and the follow-up list names each child's.
    void reportByKindergarten_workbookAndPdf()
    {
        if (!haveWorkbookReader())
            TAVRISK_NEEDS("python3 with openpyxl");
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("区体检统计.xlsx")), pdf = dir.filePath(QStringLiteral("区体检统计.pdf"));
        for (const QString &output : {book, pdf}) {
            const Result made = run(withDatabase({QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--cutoff"),
                                                  QStringLiteral("2025-9-1"), QStringLiteral("--output"), output},
                                                 as(m_office)));
            QVERIFY2(made.code == 0, qPrintable(made.err));
        }
        const QJsonObject read = readWorkbook(book);
        const QJsonArray statistics = sheetRows(read, QStringLiteral("体检统计"));
        QStringList firstColumn;
        for (const QJsonValue &row : statistics)
            firstColumn << row.toArray().first().toString();
        const qsizetype titles = firstColumn.indexOf(QStringLiteral("园所"));
        QVERIFY2(titles > 0, qPrintable(firstColumn.join(u'|')));
        QCOMPARE(firstColumn.mid(titles + 1, 3), (QStringList{QStringLiteral("阳光幼儿园"), QStringLiteral("星星第二幼儿园"), QStringLiteral("合计")}));
        QCOMPARE(statistics.at(titles + 3).toArray().at(1).toInt(), 37);
        const QJsonArray list = sheetRows(read, QStringLiteral("需随访儿童"));
        qsizetype children = 0;
        for (const QJsonValue &row : list) {
            const QString first = row.toArray().first().toString();
            if (first == QStringLiteral("园所"))
                QCOMPARE(row.toArray().at(1).toString(), QStringLiteral("编号"));
            children += first == QStringLiteral("阳光幼儿园") || first == QStringLiteral("星星第二幼儿园");
        }
        QVERIFY(children > 0);

        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("各园统计")) && printed.contains(QStringLiteral("星星第二幼儿园")), qPrintable(printed.left(2000)));
    }

    // A district is made on a server only, for an office's role that is there.
    void init_refusedWhereItCannotBeADistrict_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file") << QStringList{QStringLiteral("init"), QStringLiteral("/tmp/district.db"), QStringLiteral("--district"), QStringLiteral("--office"), QStringLiteral("x")}
                                << QStringLiteral("只能建在数据库服务器上");
        QTest::newRow("no office") << QStringList{QStringLiteral("init"), QStringLiteral("postgresql:///x"), QStringLiteral("--district")} << QStringLiteral("--office");
        QTest::newRow("demo children") << QStringList{QStringLiteral("init"), QStringLiteral("postgresql:///x"), QStringLiteral("--district"), QStringLiteral("--office"),
                                                      QStringLiteral("x"), QStringLiteral("--demo")}
                                       << QStringLiteral("没有示例儿童");
    }
    void init_refusedWhereItCannotBeADistrict()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Result r = run(arguments);
        QVERIFY(r.code != 0);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/district.db")));
    }
    void init_refusedForARoleNotThere()
    {
        ServerDatabase other;
        const Result r = run({QStringLiteral("init"), other.location(), QStringLiteral("--district"), QStringLiteral("--office"), QStringLiteral("nobody_here")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有角色“nobody_here”")), qPrintable(r.err));
        QCOMPARE(store::Database(other.location()).hasTable(store::schema::kChildren), false);
    }

    // The district backed up to files by its owner, each kindergarten a
    // database of its own that lists, reports and heads its papers as the
    // district does for that kindergarten; a kindergarten's role copies its
    // own and no other; the district as one file is refused.
    void backup_eachKindergartenAFileOfItsOwn()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("备份")) + QLatin1Char('/');
        const Result all = run({QStringLiteral("copy"), owner(), folder});
        QVERIFY2(all.code == 0, qPrintable(all.err));
        const QList<std::pair<QString, QString>> kindergartens{{QStringLiteral("阳光幼儿园"), m_a}, {QStringLiteral("星星第二幼儿园"), m_b}};
        const QList<QStringList> commands{{QStringLiteral("list")},
                                          {QStringLiteral("report"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")},
                                          {QStringLiteral("heading")}};
        for (const auto &[name, role] : kindergartens) {
            const QString file = folder + name + QStringLiteral(".db");
            QVERIFY2(QFile::exists(file), qPrintable(all.err));
            for (const QStringList &command : commands) {
                const Result fromFile = run(withDatabase(command, file));
                QVERIFY2(fromFile.code == 0, qPrintable(fromFile.err));
                QCOMPARE(fromFile.out, run(withDatabase(command, as(role))).out);
            }
        }
        const QString own = dir.filePath(QStringLiteral("阳光.db"));
        QCOMPARE(run({QStringLiteral("copy"), as(m_a), own, QStringLiteral("--kindergarten"), QStringLiteral("阳光幼儿园")}).code, 0);
        QCOMPARE(run(withDatabase({QStringLiteral("list")}, own)).out, run(withDatabase({QStringLiteral("list")}, as(m_a))).out);

        const QString refused = dir.filePath(QStringLiteral("别的.db"));
        QCOMPARE(run({QStringLiteral("copy"), as(m_a), refused, QStringLiteral("--kindergarten"), QStringLiteral("星星第二幼儿园")}).code, 1);
        const Result oneFile = run({QStringLiteral("copy"), owner(), refused});
        QCOMPARE(oneFile.code, 1);
        QVERIFY2(oneFile.err.contains(QStringLiteral("--kindergarten")), qPrintable(oneFile.err));
        QVERIFY(!QFile::exists(refused));
        // Into the same folder again: nothing is written over.
        const Result again = run({QStringLiteral("copy"), owner(), folder});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("不会覆盖")), qPrintable(again.err));
    }

    // The district's figures per kindergarten, counted in SQL, against counts
    // made by hand, with the children's numbers interleaved between the
    // kindergartens (a join on the wrong column would count otherwise).
    void figuresPerKindergarten_whenNumbersInterleave()
    {
        // A kindergarten's children by role: its list as the owner's `kindergarten list`
        // and as the office's report count them.
        const auto listed = [&] {
            QHash<QString, int> byRole;
            for (const QString &line : run(withDatabase({QStringLiteral("kindergarten"), QStringLiteral("list")}, owner())).out.split(u'\n')) {
                if (line.count(u',') == 2 && !line.startsWith(QStringLiteral("园所")))
                    byRole.insert(line.section(u',', 1, 1), line.section(u',', 2, 2).toInt());
            }
            return byRole;
        };
        const auto reported = [&] {
            QHash<QString, int> byName;
            const Result r = run(withDatabase({QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--cutoff"),
                                               QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")},
                                              as(m_office)));
            for (const QString &line : r.out.split(u'\n').mid(1))
                byName.insert(line.section(u',', 0, 0), line.section(u',', 1, 1).toInt());
            return byName;
        };
        const auto ownRows = [&](const QString &role) {
            return int(run(withDatabase({QStringLiteral("list")}, as(role))).out.count(u'\n')) - 1;
        };
        const QHash<QString, int> before = listed();
        // A, B, A, B, A: three more for A, two for B, their numbers alternating.
        for (int i = 0; i < 5; ++i) {
            store::Database(as(i % 2 == 0 ? m_a : m_b))
                .exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES ('中一班', '轮%1', '女', '2021-3', 16, 104)").arg(i));
        }
        const QHash<QString, int> after = listed();
        QCOMPARE(after.value(m_a), before.value(m_a) + 3);
        QCOMPARE(after.value(m_b), before.value(m_b) + 2);
        QCOMPARE(after.value(m_a), ownRows(m_a));
        QCOMPARE(after.value(m_b), ownRows(m_b));
        const QHash<QString, int> report = reported();
        QCOMPARE(report.value(QStringLiteral("阳光幼儿园")), after.value(m_a));
        QCOMPARE(report.value(QStringLiteral("星星第二幼儿园")), after.value(m_b));
        QCOMPARE(report.value(QStringLiteral("合计")), after.value(m_a) + after.value(m_b));
        for (const QString &role : {m_a, m_b})
            store::Database(as(role)).exec(QStringLiteral("DELETE FROM dat WHERE 姓名 LIKE '轮%'"));
        QCOMPARE(listed(), before);
    }
};

QTEST_GUILESS_MAIN(DistrictTest)
#include "tst_district.moc"
