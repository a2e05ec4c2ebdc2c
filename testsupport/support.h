#pragma once

// Helpers shared by the tests: a fresh database file in a temporary folder,
// rows put in with plain SQL, and values read back over a second connection
// (what is on disk, not what a record set remembers).

#include "store/database.h"
#include "store/base/error.h"
#include "store/newdatabase.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"

#include <QSqlError>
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
        m_path = m_dir.filePath(QStringLiteral("dat.db"));
        store::NewDatabase fresh(m_path);
        fresh.publish();
    }
    const QString &path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Runs SQL on its own connection, so the record sets see it as another program's write.
    void exec(const QString &sql, const QVariantList &values = {}) const
    {
        store::Database db(m_path);
        QSqlQuery q = db.prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        db.exec(q);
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
        exec(QStringLiteral("INSERT INTO %1 (岁月, X, SD) VALUES (?, ?, ?)").arg(table), {key, mean, sd});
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
    QTemporaryDir m_dir;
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
