#pragma once

// Helpers shared by the tests: a fresh database file in a temporary folder,
// rows put in with plain SQL, and values read back over a second connection
// (what is on disk, not what a record set remembers).

#include "store/database.h"
#include "store/base/error.h"
#include "store/newdatabase.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"
#include "server.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <functional>
#include <memory>

// A reader or checker the test needs is missing: skipped on a developer's
// machine, a failure in CI and under scripts/test (which install everything
// scripts/setup lists).
#define TAVRISK_NEEDS(reason)                                                                                                  \
    do {                                                                                                                      \
        if (qEnvironmentVariableIsSet("CI") || qEnvironmentVariableIsSet("TAVRISK_REQUIRE_READERS"))                         \
            QFAIL(reason);                                                                                                    \
        QSKIP(reason);                                                                                                        \
    } while (false)

// A case about what only a file can hold (an older file, texts in a number
// column of a legacy file, a reader's lock): passed over in the run of a
// suite on the server.
#define TAVRISK_FILE_ONLY(reason)                                                                                             \
    do {                                                                                                                      \
        if (testsupport::onServer())                                                                                          \
            QSKIP(reason);                                                                                                    \
    } while (false)
// A case about what only a database's owner may do (change its tables):
// passed over in the run of a suite under a kindergarten's role in a district.
#define TAVRISK_NOT_IN_DISTRICT(reason)                                                                                       \
    do {                                                                                                                      \
        if (testsupport::inDistrict())                                                                                        \
            QSKIP(reason);                                                                                                    \
    } while (false)
#define TAVRISK_NUMBER_ON_SERVER(value)                                                                                       \
    do {                                                                                                                      \
        if ((value).typeId() == QMetaType::QString)                                                                           \
            TAVRISK_FILE_ONLY("a server's number column holds numbers only");                                                 \
    } while (false)

namespace testsupport {

// A children row: 班级, 姓名, 性别, 出生年月, 体重, 身高 (QVariant() for NULL).
struct Child
{
    QVariant className{}, name{}, sex{}, birth{}, weight{}, height{};
};

// The message of the store::Error that f throws, or "(no failure)".
inline QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const store::Error &e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

// The records of a CSV text: quoted fields with "" for an inner quote, bare
// fields, records ended by CRLF or LF outside quotes.
inline QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))) {
            if (c == QLatin1Char('\r'))
                ++i;
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return records;
}

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::Child)

namespace testsupport {

class TempDatabase
{
public:
    TempDatabase()
    {
        if (inDistrict()) {
            m_district = std::make_unique<DistrictDatabase>();
            m_path = m_district->location();
            return;
        }
        if (onServer()) {
            m_server = std::make_unique<ServerDatabase>();
            m_path = m_server->location();
            store::initServerDatabase(m_path, QString(), false);
            return;
        }
        m_path = m_dir.filePath(QStringLiteral("dat.db"));
        store::NewDatabase fresh(m_path);
        fresh.publish();
    }
    const QString &path() const { return m_path; }
    // Who sets the report's thresholds: in a district its office, else the database's user.
    QString thresholdsSetter() const { return m_district ? m_district->office() : m_path; }
    QString folder() const { return m_dir.path(); }
    store::ColumnTypes columnTypes() const { return store::Database(m_path).columnTypes(); }

    // Runs SQL on its own connection, so the record sets see it as another
    // program's write. In a district, what a kindergarten's staff cannot do
    // (change the tables, the norms) is done as the database's owner.
    void exec(const QString &sql, const QVariantList &values = {}) const
    {
        const bool owners = byOwner(sql);
        store::Database db(owners ? m_district->owner() : m_path);
        if (values.isEmpty()) {
            db.exec(sql);
        } else {
            QSqlQuery q = db.prepare(sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            db.exec(q);
        }
        // A table made for a test is the kindergarten's to use.
        static const QRegularExpression newTable(QStringLiteral("^\\s*CREATE TABLE (\\w+)"), QRegularExpression::CaseInsensitiveOption);
        if (const QRegularExpressionMatch made = newTable.match(sql); owners && made.hasMatch())
            db.exec(QStringLiteral("GRANT ALL ON %1 TO %2").arg(made.captured(1), m_district->role()));
    }
    void addChildren(const QList<Child> &children) const
    {
        store::Database db(m_path);
        QSqlQuery q = db.prepare(QStringLiteral(
            "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES (?, ?, ?, ?, ?, ?)"));
        db.begin();
        for (const Child &c : children) {
            const QVariantList v{c.className, c.name, c.sex, c.birth, c.weight, c.height};
            for (int i = 0; i < v.size(); ++i)
                q.bindValue(i, v.at(i));
            db.exec(q);
        }
        db.commit();
    }
    void addNorm(const QString &table, const QString &key, const QVariant &mean, const QVariant &sd) const
    {
        exec(QStringLiteral("INSERT INTO %1 (岁月, \"X\", \"SD\") VALUES (?, ?, ?)").arg(table), {key, mean, sd});
    }
    // A trigger named refuse that fails what event does (such as "UPDATE ON
    // dat") to the rows meeting when (all where empty) with message, on
    // either engine; dropRefusal takes it away.
    void refuse(const QString &event, const QString &when, const QString &message) const
    {
        if (onServer()) {
            exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$BEGIN RAISE EXCEPTION '%1'; END$$").arg(message));
            exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 FOR EACH ROW %2 EXECUTE FUNCTION refuse()")
                     .arg(event, when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when)));
            return;
        }
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 %2 BEGIN SELECT RAISE(ABORT, '%3'); END")
                 .arg(event, when.isEmpty() ? QString() : QStringLiteral("WHEN %1").arg(when), message));
    }
    void dropRefusal(const QString &table) const
    {
        exec(onServer() ? QStringLiteral("DROP TRIGGER refuse ON %1").arg(table) : QStringLiteral("DROP TRIGGER refuse"));
    }
    // The first column of every row the query returns, as read from disk.
    QVariantList column(const QString &sql) const
    {
        store::Database db(m_path);
        QSqlQuery q = db.prepare(sql);
        db.exec(q);
        QVariantList values;
        while (q.next())
            values << q.value(0);
        return values;
    }
    QStringList texts(const QString &sql) const
    {
        QStringList list;
        for (const QVariant &v : column(sql))
            list << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        return list;
    }

private:
    bool byOwner(const QString &sql) const
    {
        static const QRegularExpression definition(QStringLiteral("^\\s*(CREATE|DROP|ALTER)\\b"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression ownTable(QStringLiteral("\\b(dat|checkups|child_checks|promotion_moves|meta)\\b"));
        return m_district && (definition.match(sql).hasMatch() || !ownTable.match(sql).hasMatch());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<DistrictDatabase> m_district;
    std::unique_ptr<ServerDatabase> m_server;
    QString m_path;
};

// The children view ("select * from dat", named ADOQuery5), open on a fresh
// file holding these children.
struct ChildrenView
{
    explicit ChildrenView(const QList<Child> &children)
    {
        file.addChildren(children);
        db = std::make_unique<store::Database>(file.path());
        set = std::make_unique<store::RecordSet>(db.get(), QStringLiteral("ADOQuery5"));
        set->setSql(QStringLiteral("select * from dat"));
        set->open();
    }
    TempDatabase file;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<store::RecordSet> set;
};

} // namespace testsupport
