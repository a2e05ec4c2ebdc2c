#pragma once

// The tests' PostgreSQL server: the throwaway cluster the test command
// started, fresh databases on it, and a district's database in which the
// suites registered for every engine run under a kindergarten's login role.

#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/database.h"
#include "store/district.h"
#include "store/newdatabase.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

namespace testsupport {

// The throwaway server the test command started: the folder of its socket.
inline QString testServer()
{
    return qEnvironmentVariable("TAVRISK_TEST_SERVER");
}

// The database name on the test server as a location.
inline QString serverLocation(const QString &database, const QString &user = QStringLiteral("tavrisk"))
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, testServer(), user);
}

// Where this run of a suite keeps its databases: the suites registered for
// every engine run once each way (TAVRISK_TEST_ENGINE).
enum class Engine { File, Server, District };
inline Engine testEngine()
{
    const QString engine = qEnvironmentVariable("TAVRISK_TEST_ENGINE");
    if (engine == QLatin1String("postgresql"))
        return Engine::Server;
    if (engine == QLatin1String("district"))
        return Engine::District;
    return Engine::File;
}
inline bool onServer()
{
    return testEngine() != Engine::File;
}
inline bool inDistrict()
{
    return testEngine() == Engine::District;
}

// A fresh, empty database on the test server, dropped when it goes.
class ServerDatabase
{
public:
    ServerDatabase()
    {
        static int counter = 0;
        m_name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        admin(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    }
    ~ServerDatabase()
    {
        try {
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        } catch (const store::Error &) {
        }
    }
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;
    QString location() const { return serverLocation(m_name); }
    const QString &name() const { return m_name; }
    // Runs a statement as the server's superuser, outside any database of the tests.
    static void admin(const QString &sql)
    {
        if (testServer().isEmpty())
            throw store::Error(QStringLiteral("TAVRISK_TEST_SERVER is not set: the test server was not started"));
        store::Database db(serverLocation(QStringLiteral("postgres")));
        db.exec(sql);
    }

private:
    QString m_name;
};

// A district's database with two kindergartens: the tests work under one's
// login role (location()), beside a neighbour whose children, check-ups,
// teeth and hearing and heading must come out of every test exactly as they
// went in.
class DistrictDatabase
{
public:
    // normSet: the district's norms (see store::initServerDatabase; none where empty).
    explicit DistrictDatabase(const QString &normSet = QString())
    {
        m_server = std::make_unique<ServerDatabase>();
        m_mine = QStringLiteral("kg_%1").arg(m_server->name());
        m_neighbour = QStringLiteral("kgn_%1").arg(m_server->name());
        m_office = QStringLiteral("office_%1").arg(m_server->name());
        for (const QString &role : {m_mine, m_neighbour, m_office})
            ServerDatabase::admin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        store::initServerDatabase(owner(), normSet, false, m_office);
        store::Database db(owner());
        store::addKindergarten(db, QStringLiteral("邻园"), m_neighbour);
        store::addKindergarten(db, QStringLiteral("本园"), m_mine);
        qint64 mineId = 0;
        for (const store::Kindergarten &k : store::kindergartens(db))
            (k.role == m_mine ? mineId : m_neighbourId) = k.id;
        // Rows the tests put in as the owner land in the tests' kindergarten.
        for (const QString &table : store::schema::kindergartenTables()) {
            if (table != store::schema::kMeta)
                db.exec(QStringLiteral("ALTER TABLE %1 ALTER %2 SET DEFAULT coalesce(tavrisk_kindergarten(), %3)")
                            .arg(store::schema::quoted(table), store::schema::kKindergartenColumn)
                            .arg(mineId));
        }
        // The neighbour's rows, typed in under its role; its children's
        // numbers, from the district's counter, are far from those the
        // tests' children get.
        const QString sequence = QStringLiteral("pg_get_serial_sequence('dat', '编号')");
        db.exec(QStringLiteral("SELECT setval(%1, 900000)").arg(sequence));
        store::Database neighbour(serverLocation(m_server->name(), m_neighbour));
        neighbour.exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES "
                                      "('小一班', '甲', '男', '2021-5', 15, 100), ('大一班', '邻', '女', '2019-3', 18, 108)"));
        db.exec(QStringLiteral("SELECT setval(%1, 1, false)").arg(sequence));
        neighbour.exec(QStringLiteral("INSERT INTO checkups (child_id, date, class, name, sex, birth, weight, height) "
                                      "VALUES (900001, '2024-09-01', '小一班', '甲', '男', '2021-5', 15, 100)"));
        neighbour.exec(QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth, hearing) VALUES (900001, 2, '通过')"));
        neighbour.exec(QStringLiteral("INSERT INTO promotion_moves (child_id, from_class, to_class) VALUES (900002, '中一班', '大一班')"));
        neighbour.exec(QStringLiteral("INSERT INTO meta (key, value) VALUES ('kindergarten_name', '邻园'), ('grading_cutoff', '2024-9-1')"));
        m_neighbourRows = neighbourRows();
    }
    ~DistrictDatabase()
    {
        try {
            if (neighbourRows() != m_neighbourRows)
                QTest::qFail("another kindergarten's rows changed", __FILE__, __LINE__);
            m_server.reset();
            for (const QString &role : {m_mine, m_neighbour, m_office})
                ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        } catch (const store::Error &e) {
            QTest::qFail(qPrintable(e.message()), __FILE__, __LINE__);
        }
    }
    DistrictDatabase(const DistrictDatabase &) = delete;
    DistrictDatabase &operator=(const DistrictDatabase &) = delete;

    // The tests' kindergarten, as its staff log in.
    QString location() const { return serverLocation(m_server->name(), m_mine); }
    // The database's owner, who sees every kindergarten.
    QString owner() const { return m_server->location(); }
    const QString &role() const { return m_mine; }
    QString office() const { return serverLocation(m_server->name(), m_office); }

private:
    // Every row of the neighbour's, table by table, as the owner reads them.
    QString neighbourRows() const
    {
        store::Database db(owner());
        QString rows;
        for (const QString &table : store::schema::kindergartenTables()) {
            rows += db.value(QStringLiteral("SELECT string_agg(t::text, E'\\n' ORDER BY t::text) FROM %1 t WHERE %2 = ?")
                                 .arg(store::schema::quoted(table), store::schema::kKindergartenColumn),
                             {m_neighbourId})
                        .toString();
            rows += QLatin1Char('\n');
        }
        return rows;
    }

    std::unique_ptr<ServerDatabase> m_server;
    QString m_mine, m_neighbour, m_office;
    qint64 m_neighbourId = 0;
    QString m_neighbourRows;
};

} // namespace testsupport
