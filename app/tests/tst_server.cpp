// The program on a PostgreSQL server, as a user runs it: making the tables,
// the same outputs as on a file, copies both ways, and what it says when the
// server cannot be reached or refuses the login. Needs the test server.
#include "program.h"
#include "support.h"

#include "store/base/location.h"
#include "store/normsets.h"
#include "store/records/session.h"

#include <QElapsedTimer>
#include <QScopeGuard>

using namespace testsupport;

namespace {

// A dump of a database file as sqlite3 writes it: every table, row and value.
QString dumpOf(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, QStringLiteral(".dump")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A database file copied onto the server: into a database of its own, or
// into a district under a kindergarten, used with that kindergarten's role.
class CopyOnServer
{
public:
    CopyOnServer(const QString &file, bool district)
    {
        QString copy;
        if (district) {
            // The district's norms are those the program gives a new database, as the file's.
            m_district = std::make_unique<DistrictDatabase>(store::normSetNames().first());
            const Result r = run({QStringLiteral("copy"), file, location(), QStringLiteral("--kindergarten"), QStringLiteral("本园")});
            copy = r.code == 0 ? QString() : r.err;
        } else {
            m_server = std::make_unique<ServerDatabase>();
            const Result r = run({QStringLiteral("copy"), file, location()});
            copy = r.code == 0 ? QString() : r.err;
        }
        if (!copy.isEmpty())
            throw store::Error(copy);
    }
    QString location() const { return m_district ? m_district->location() : m_server->location(); }

private:
    std::unique_ptr<ServerDatabase> m_server;
    std::unique_ptr<DistrictDatabase> m_district;
};

} // namespace

class ServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (testServer().isEmpty())
            QFAIL("TAVRISK_TEST_SERVER is not set: run the tests with ctest, which starts the test server");
        // The role that logs in with a password (see scripts/pgcluster).
        ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS tavrisk_pw"));
        ServerDatabase::admin(QStringLiteral("CREATE ROLE tavrisk_pw LOGIN PASSWORD 'right-one'"));
    }

    // init makes the tables once: a second init, or one into a database that
    // holds a table of one of the program's names, changes nothing.
    void init_onceIntoAnEmptyDatabase()
    {
        ServerDatabase server;
        const Result made = run({QStringLiteral("init"), server.location(), QStringLiteral("--demo")});
        QCOMPARE(made.code, 0);
        const Result again = run({QStringLiteral("init"), server.location()});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("已经有表 dat")), qPrintable(again.err));

        ServerDatabase other;
        store::Database(other.location()).exec(QStringLiteral("CREATE TABLE checkups (x integer)"));
        const Result refused = run({QStringLiteral("init"), other.location()});
        QCOMPARE(refused.code, 1);
        QVERIFY(refused.err.contains(QStringLiteral("checkups")));
        QCOMPARE(store::Database(other.location()).hasTable(store::schema::kChildren), false);
    }

    // Every output of the same children is the same to the byte on both
    // engines, also in a district under the kindergarten's role.
    void outputs_sameOnServerAsOnFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("district");
        const auto rows = [](const char *name, const QStringList &arguments) {
            QTest::newRow(name) << arguments << false;
            QTest::addRow("%s in a district", name) << arguments << true;
        };
        rows("evaluate", QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")});
        rows("list", QStringList{QStringLiteral("list")});
        rows("list by name", QStringList{QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("姓名 ASC")});
        rows("list by birth", QStringList{QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("出生年月 DESC")});
        rows("list of a class", QStringList{QStringLiteral("list"), QStringLiteral("--class"), QStringLiteral("大一班")});
        rows("report", QStringList{QStringLiteral("report"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1"),
                                     QStringLiteral("--output"), QStringLiteral("-")});
        rows("follow-up", QStringList{QStringLiteral("report"), QStringLiteral("--children"), QStringLiteral("--cutoff"),
                                        QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-")});
        rows("archive", QStringList{QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")});
        rows("promotion plan", QStringList{QStringLiteral("promote")});
        rows("promote", QStringList{QStringLiteral("promote"), QStringLiteral("--yes")});
        rows("undo", QStringList{QStringLiteral("promote"), QStringLiteral("--undo")});
    }
    void outputs_sameOnServerAsOnFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, district);
        QTemporaryDir dir;
        const QString file = demoDatabase(dir);
        const CopyOnServer server(file, district);
        // The cases after evaluate find the children graded and a check-up
        // kept (archive itself keeps a second one).
        const QStringList before[] = {{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")},
                                      {QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2025-3-1")}};
        if (arguments.first() != QStringLiteral("evaluate")) {
            for (const QStringList &step : before) {
                QCOMPARE(run(withDatabase(step, file)).code, 0);
                QCOMPARE(run(withDatabase(step, server.location())).code, 0);
            }
        }
        if (arguments == QStringList{QStringLiteral("promote"), QStringLiteral("--undo")}) {
            QCOMPARE(run(withDatabase({QStringLiteral("promote"), QStringLiteral("--yes")}, file)).code, 0);
            QCOMPARE(run(withDatabase({QStringLiteral("promote"), QStringLiteral("--yes")}, server.location())).code, 0);
        }
        const Result onFile = run(withDatabase(arguments, file));
        const Result onServer = run(withDatabase(arguments, server.location()));
        QVERIFY2(onServer.code == onFile.code, qPrintable(onServer.err));
        QCOMPARE(onServer.out, onFile.out);
        QCOMPARE(onServer.err, onFile.err);
        const QStringList listing{QStringLiteral("list")};
        QCOMPARE(run(withDatabase(listing, server.location())).out, run(withDatabase(listing, file)).out);
    }

    // A file copied to a server and back is the same file, row for row;
    // a copy onto tables already there, or over an existing file, is refused.
    void copy_fileToServerAndBack_losesNothing()
    {
        QTemporaryDir dir;
        const QString file = demoDatabase(dir);
        QCOMPARE(run(withDatabase({QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")}, file)).code, 0);
        QCOMPARE(run(withDatabase({QStringLiteral("promote"), QStringLiteral("--yes")}, file)).code, 0);
        ServerDatabase server;
        const Result up = run({QStringLiteral("copy"), file, server.location()});
        QCOMPARE(up.code, 0);
        QVERIFY2(up.err.contains(QStringLiteral("儿童 36 名")), qPrintable(up.err));
        const QString back = dir.filePath(QStringLiteral("back.db"));
        QCOMPARE(run({QStringLiteral("copy"), server.location(), back}).code, 0);
        QCOMPARE(dumpOf(back), dumpOf(file));

        const Result twice = run({QStringLiteral("copy"), file, server.location()});
        QCOMPARE(twice.code, 1);
        QVERIFY(twice.err.contains(QStringLiteral("已经有表")));
        const Result overFile = run({QStringLiteral("copy"), server.location(), back});
        QCOMPARE(overFile.code, 1);
        QCOMPARE(dumpOf(back), dumpOf(file));

        // A child added on the server after the copy takes a new number.
        store::Database db(server.location());
        const qint64 id = store::Database(server.location()).engine().takeRowId(store::schema::kChildren).value_or(0);
        QVERIFY(id > 36);
    }

    // A command that only reads sees the children as they were when it
    // opened, whatever another user saves or adds meanwhile.
    void reading_seesOneMoment()
    {
        QTemporaryDir dir;
        ServerDatabase server;
        QCOMPARE(run({QStringLiteral("copy"), demoDatabase(dir), server.location()}).code, 0);
        store::Session reading;
        reading.open(server.location(), true, true);
        const int weight = reading.children().fieldIndex(store::schema::kWeight);
        const QVariant before = reading.children().value(0, weight);
        const int count = reading.children().rowCount();

        store::Database other(server.location());
        other.exec(QStringLiteral("UPDATE dat SET \"体重\" = 99.5"));
        other.exec(QStringLiteral("INSERT INTO dat (\"姓名\") VALUES ('新来的')"));
        store::RecordSet again(reading.database(), QStringLiteral("again"));
        again.setSql(QStringLiteral("select * from dat"));
        again.open();
        QCOMPARE(again.rowCount(), count);
        QCOMPARE(again.value(0, weight), before);
    }

    // Another user's open transaction holding a child's row: a save waits
    // the usual busy time, then says so and keeps what was typed; once the
    // other is done, the same save goes through.
    void save_waitsOnAnotherUsersLock_thenSaysSo()
    {
        QTemporaryDir dir;
        ServerDatabase server;
        QCOMPARE(run({QStringLiteral("copy"), demoDatabase(dir), server.location()}).code, 0);
        store::Session session;
        session.open(server.location());
        store::RecordSet &children = session.children();
        children.first();
        const qint64 id = children.rowId(0);
        store::Database holder(server.location());
        holder.exec(QStringLiteral("BEGIN"));
        holder.exec(QStringLiteral("UPDATE dat SET \"身高\" = \"身高\" WHERE \"编号\" = %1").arg(id));

        children.edit();
        children.field(store::schema::kWeight).setText(QStringLiteral("17.5"));
        QElapsedTimer waited;
        waited.start();
        const QString failure = failureOf([&] { children.post(); });
        QVERIFY2(failure.contains(QStringLiteral("正被另一个程序使用")), qPrintable(failure));
        QVERIFY(waited.elapsed() >= 4000 && waited.elapsed() < 20000);
        QCOMPARE(children.state(), store::RecordSet::State::Edit);
        QCOMPARE(children.field(store::schema::kWeight).text(), QStringLiteral("17.5"));

        holder.exec(QStringLiteral("COMMIT"));
        children.post();
        QSqlQuery saved = holder.prepare(QStringLiteral("SELECT \"体重\" FROM dat WHERE \"编号\" = ?"));
        saved.bindValue(0, id);
        holder.exec(saved);
        QVERIFY(saved.next());
        QCOMPARE(saved.value(0).toDouble(), 17.5);
    }

    // Two runs started together both succeed and leave the grades one run leaves.
    void twoRunsAtOnce_endAsOne_data()
    {
        QTest::addColumn<bool>("district");
        QTest::newRow("a kindergarten's database") << false;
        QTest::newRow("a kindergarten in a district") << true;
    }
    void twoRunsAtOnce_endAsOne()
    {
        QFETCH(bool, district);
        QTemporaryDir dir;
        const QString file = demoDatabase(dir);
        const CopyOnServer server(file, district);
        const QStringList evaluate{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1"),
                                   QStringLiteral("--database"), server.location()};
        QProcess first, second;
        first.start(QStringLiteral(TAVRISK_BINARY), evaluate);
        second.start(QStringLiteral(TAVRISK_BINARY), evaluate);
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.readAllStandardError(), second.readAllStandardError());
        QCOMPARE(run(withDatabase({QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")}, file)).code, 0);
        const QStringList listing{QStringLiteral("list")};
        QCOMPARE(run(withDatabase(listing, server.location())).out, run(withDatabase(listing, file)).out);
    }

    // The old program's Access file comes onto a server as into a file:
    // the same children, the same norms; not twice.
    void importAccess_ontoAServer()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("dat.db"));
        const QString mdb = QStringLiteral(TAVRISK_FIXTURES "/dat.mdb");
        QCOMPARE(run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), file}).code, 0);
        ServerDatabase server;
        const Result r = run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), server.location()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("名儿童")), qPrintable(r.out + r.err));
        const QStringList listing{QStringLiteral("list")};
        QCOMPARE(run(withDatabase(listing, server.location())).out, run(withDatabase(listing, file)).out);
        QCOMPARE(run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), server.location()}).code, 1);
    }

    // A server that is not there, a wrong password, a database that is not
    // there: a message in the program's words naming the place without the
    // password, exit 1, in bounded time.
    void connecting_failsClearly_neverShowsThePassword_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("message");
        QTest::newRow("no server at the socket")
            << QStringLiteral("postgresql://tavrisk:s3cret@/postgres?host=%1/nowhere").arg(testServer()) << QStringLiteral("连不上数据库服务器");
        QTest::newRow("wrong password")
            << QStringLiteral("postgresql://tavrisk_pw:s3cret@/postgres?host=%1").arg(testServer()) << QStringLiteral("拒绝登录");
        QTest::newRow("password in the query")
            << QStringLiteral("postgresql:///postgres?host=%1&user=tavrisk_pw&password=s3cret").arg(testServer()) << QStringLiteral("拒绝登录");
        // The URI's TLS options reach libpq as they stand.
        QTest::newRow("sslmode goes to libpq")
            << QStringLiteral("postgresql://tavrisk:s3cret@/postgres?host=%1&sslmode=bogus").arg(testServer()) << QStringLiteral("sslmode");
        QTest::newRow("a password with ? in the address")
            << QStringLiteral("postgresql://tavrisk_pw:s3cret?x@/postgres?host=%1").arg(testServer()) << QStringLiteral("拒绝登录");
        QTest::newRow("a port that is no number") << QStringLiteral("postgresql://tavrisk:s3cret@localhost:abc/postgres") << QStringLiteral("端口“abc”不是");
        QTest::newRow("no such database")
            << QStringLiteral("postgresql://tavrisk:s3cret@/no_such_db?host=%1").arg(testServer()) << QStringLiteral("连不上数据库服务器");
    }
    void connecting_failsClearly_neverShowsThePassword()
    {
        QFETCH(QString, location);
        QFETCH(QString, message);
        QElapsedTimer timer;
        timer.start();
        const Result r = run(withDatabase({QStringLiteral("list")}, location));
        QVERIFY(timer.elapsed() < 30000);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("s3cret")) && !r.out.contains(QStringLiteral("s3cret")), qPrintable(r.err));
    }

    // The connections of one report read one moment: what another user
    // saves after the first of them read is seen by none of them.
    void connections_shareOneMoment()
    {
        ServerDatabase server;
        QCOMPARE(run({QStringLiteral("init"), server.location()}).code, 0);
        store::Database(server.location()).exec(QStringLiteral("INSERT INTO dat (姓名, 体重) VALUES ('甲', 15)"));
        const QString weight = QStringLiteral("SELECT 体重 FROM dat");
        store::Database first(server.location(), store::Database::Mode::ReadOnly);
        first.engine().readOneMoment();
        QCOMPARE(first.value(weight).toDouble(), 15.0);
        const QString moment = first.engine().shareMoment();
        QVERIFY(!moment.isEmpty());
        store::Database(server.location()).exec(QStringLiteral("UPDATE dat SET 体重 = 20"));
        store::Database second(server.location(), store::Database::Mode::ReadOnly);
        second.engine().readAtMoment(moment);
        QCOMPARE(second.value(weight).toDouble(), 15.0);
        store::Database later(server.location(), store::Database::Mode::ReadOnly);
        later.engine().readOneMoment();
        QCOMPARE(later.value(weight).toDouble(), 20.0);
        store::Database forged(server.location(), store::Database::Mode::ReadOnly);
        QVERIFY(!failureOf([&] { forged.engine().readAtMoment(QStringLiteral("1'; DROP TABLE dat; --")); }).isEmpty());
    }

    // Messages about the database itself (its version, a missing table)
    // name it without the password, whatever characters the password has.
    void databaseMessages_neverShowThePassword()
    {
        ServerDatabase server;
        store::Database(server.location()).exec(QStringLiteral("CREATE TABLE meta (key text, value text); "
                                                               "INSERT INTO meta VALUES ('schema_version', '99')"));
        const QString location = QStringLiteral("postgresql://tavrisk:s3cret%3Fx@/%1?host=%2").arg(server.name(), testServer());
        for (const QStringList &command : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("evaluate")}}) {
            const Result r = run(withDatabase(command, location));
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QStringLiteral("的版本是 99，这个程序只认识到版本 %1").arg(store::schema::kVersion)), qPrintable(r.err));
            QVERIFY2(r.err.contains(QStringLiteral("postgresql://tavrisk@/%1").arg(server.name())), qPrintable(r.err));
            QVERIFY2(!r.err.contains(QStringLiteral("s3cret")), qPrintable(r.err));
        }
    }

    // A write command on a server's database that is not the program's (or
    // still empty) says so and makes nothing in it: init makes it afterwards.
    void writeCommands_leaveAForeignDatabaseAlone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("evaluate") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")};
        QTest::newRow("archive") << QStringList{QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")};
        QTest::newRow("heading") << QStringList{QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("阳光")};
        QTest::newRow("promote") << QStringList{QStringLiteral("promote"), QStringLiteral("--yes")};
    }
    void writeCommands_leaveAForeignDatabaseAlone()
    {
        QFETCH(QStringList, arguments);
        ServerDatabase server;
        const auto tables = [&] {
            return store::Database(server.location()).value(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")).toInt();
        };
        const Result r = run(withDatabase(arguments, server.location()));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("不是本程序的数据库")), qPrintable(r.err));
        QCOMPARE(tables(), 0);
        const Result made = run({QStringLiteral("init"), server.location()});
        QVERIFY2(made.code == 0, qPrintable(made.err));
    }

    // A command asks at the terminal for the password the server wants, and
    // no character typed shows; without a terminal it gives up at once.
    void password_askedAtTheTerminal_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right") << QStringLiteral("right-one") << 0 << store::schema::kName;
        QTest::newRow("wrong") << QStringLiteral("wrong-one") << 1 << QStringLiteral("拒绝登录");
    }
    void password_askedAtTheTerminal()
    {
        QFETCH(QString, typed);
        QFETCH(int, code);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        ServerDatabase server;
        QCOMPARE(run({QStringLiteral("copy"), demoDatabase(dir), server.location()}).code, 0);
        store::Database(server.location()).exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO tavrisk_pw"));
        const QString location = serverLocation(server.name(), QStringLiteral("tavrisk_pw"));

        QProcess terminal;
        terminal.start(QStringLiteral("python3"), {QStringLiteral(TAVRISK_TESTS_SOURCE "/typeinterminal.py"),
                                                   store::passwordQuestion(store::displayLocation(location)), typed,
                                                   QStringLiteral(TAVRISK_BINARY), QStringLiteral("list"), QStringLiteral("--database"), location});
        QVERIFY(terminal.waitForFinished(90000));
        const QString screen = QString::fromUtf8(terminal.readAllStandardOutput());
        QCOMPARE(terminal.exitCode(), code);
        QVERIFY2(screen.contains(store::passwordQuestion(store::displayLocation(location))), qPrintable(screen));
        QVERIFY2(screen.contains(shown), qPrintable(screen));
        QVERIFY2(!screen.contains(typed), qPrintable(screen));

        QProcess detached;
        detached.start(QStringLiteral("setsid"), {QStringLiteral("-w"), QStringLiteral(TAVRISK_BINARY), QStringLiteral("list"), QStringLiteral("--database"), location});
        QVERIFY(detached.waitForFinished(30000));
        QCOMPARE(detached.exitCode(), 1);
        QVERIFY(QString::fromUtf8(detached.readAllStandardError()).contains(QStringLiteral("没有输入密码")));
    }

    // The office's report of a district reads it on several connections at
    // once; a password typed at the terminal is asked for once.
    void password_askedOnceForADistrictsReport()
    {
        auto district = std::make_unique<ServerDatabase>();
        const QString kindergarten = QStringLiteral("kg_pw_%1").arg(QCoreApplication::applicationPid());
        ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(kindergarten));
        ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(kindergarten));
        const auto dropRole = qScopeGuard([&] {
            district.reset();
            ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(kindergarten));
        });
        QCOMPARE(run({QStringLiteral("init"), district->location(), QStringLiteral("--district"), QStringLiteral("--office"), QStringLiteral("tavrisk_pw")}).code, 0);
        QCOMPARE(run({QStringLiteral("kindergarten"), QStringLiteral("add"), QStringLiteral("阳光幼儿园"), QStringLiteral("--role"), kindergarten,
                      QStringLiteral("--database"), district->location()})
                     .code,
                 0);
        // Numbered far apart: the district is read in several parts.
        store::Database(district->location())
            .exec(QStringLiteral("INSERT INTO dat (编号, 班级, 姓名, 性别, 出生年月, 体重, 身高, kindergarten) "
                                 "SELECT n, '小一班', '童' || n, '男', '2021-5', 15, 100, (SELECT id FROM kindergartens) FROM unnest(ARRAY[1, 30000, 60000]) n"));
        const QString location = serverLocation(district->name(), QStringLiteral("tavrisk_pw"));
        const QString question = store::passwordQuestion(store::displayLocation(location));
        QProcess terminal;
        terminal.start(QStringLiteral("python3"), {QStringLiteral(TAVRISK_TESTS_SOURCE "/typeinterminal.py"), question, QStringLiteral("right-one"),
                                                   QStringLiteral(TAVRISK_BINARY), QStringLiteral("report"), QStringLiteral("--by-kindergarten"),
                                                   QStringLiteral("--cutoff"), QStringLiteral("2025-9-1"), QStringLiteral("--output"), QStringLiteral("-"),
                                                   QStringLiteral("--database"), location});
        QVERIFY(terminal.waitForFinished(90000));
        const QString screen = QString::fromUtf8(terminal.readAllStandardOutput());
        QVERIFY2(terminal.exitCode() == 0, qPrintable(screen));
        QCOMPARE(screen.count(question), 1);
        QVERIFY2(screen.contains(QStringLiteral("阳光幼儿园,3,3,")), qPrintable(screen));
    }

    void displayLocation_dropsThePassword_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << QStringLiteral("/a b/dat.db") << QStringLiteral("/a b/dat.db");
        QTest::newRow("user and password") << QStringLiteral("postgresql://u:p@h:5432/db") << QStringLiteral("postgresql://u@h:5432/db");
        QTest::newRow("password with @") << QStringLiteral("postgresql://u:p@x@h/db") << QStringLiteral("postgresql://u@h/db");
        QTest::newRow("no password") << QStringLiteral("postgresql://u@h/db?sslmode=require") << QStringLiteral("postgresql://u@h/db?sslmode=require");
        QTest::newRow("password with ?") << QStringLiteral("postgresql://u:pa?ss@h/db?sslmode=require") << QStringLiteral("postgresql://u@h/db?sslmode=require");
        QTest::newRow("password with : and ?") << QStringLiteral("postgresql://u:a:b?c@h") << QStringLiteral("postgresql://u@h");
        QTest::newRow("password with %3F") << QStringLiteral("postgresql://u:p%3Fq@h/db") << QStringLiteral("postgresql://u@h/db");
        QTest::newRow("password parameter") << QStringLiteral("postgres://h/db?password=p&sslmode=require")
                                            << QStringLiteral("postgres://h/db?sslmode=require");
        QTest::newRow("password parameter last") << QStringLiteral("postgresql://h/db?sslmode=require&password=p")
                                                 << QStringLiteral("postgresql://h/db?sslmode=require");
    }
    void displayLocation_dropsThePassword()
    {
        QFETCH(QString, location);
        QFETCH(QString, shown);
        QCOMPARE(store::displayLocation(location), shown);
    }
};

QTEST_GUILESS_MAIN(ServerTest)
#include "tst_server.moc"
