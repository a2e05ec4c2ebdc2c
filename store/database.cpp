/*
 * Chooses the engine by the form of the location and runs statements on it, turning QtSql's
 * failures into Error with the engine's own wording. The flag m_inTransaction follows begin,
 * commit and rollback, and it decides whether a rollback reaches the engine at all.
 */
#include "database.h"

#include "store/base/error.h"
#include "store/base/location.h"
#include "store/postgres/pgconnection.h"
#include "store/sqlite/sqliteconnection.h"

#include <QSqlError>

namespace store {

namespace {

std::unique_ptr<Connection> connect(const QString &location, Connection::Mode mode)
{
    if (isServerLocation(location))
        return std::make_unique<PgConnection>(location, mode);
    return std::make_unique<SqliteConnection>(location, mode);
}

} // namespace

Database::Database(const QString &path, Mode mode) : m_path(path), m_engine(connect(path, mode))
{
}

void setPasswordPrompt(std::function<std::optional<QString>(const QString &place)> prompt)
{
    PgConnection::setPasswordPrompt(std::move(prompt));
}

QString Database::place() const
{
    return displayLocation(m_path);
}

Database::~Database()
{
    // An open transaction is undone while the engine still exists.
    if (m_inTransaction)
        m_engine->rollback();
    m_engine.reset();
}

QSqlQuery Database::prepare(const QString &sql) const
{
    QSqlQuery query(connection());
    // Rows can only be read onwards, so QtSql need not keep those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(m_engine->describe(query.lastError()));
    return query;
}

void Database::exec(QSqlQuery &query) const
{
    if (!query.exec())
        throw Error(m_engine->describe(query.lastError()));
}

void Database::exec(const QString &sql) const
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw Error(m_engine->describe(query.lastError()));
}

QVariant Database::value(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query = prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    exec(query);
    // No row gives an invalid QVariant, while a row holding NULL gives a valid one that is null.
    return query.next() ? query.value(0) : QVariant();
}

void Database::begin()
{
    m_engine->begin();
    // Set only once the engine has begun: if begin throws, there is nothing to roll back.
    m_inTransaction = true;
}

void Database::commit()
{
    m_engine->commit();
    // If the engine's commit throws, the flag stays set, so the destructor of Transaction still
    // rolls back.
    m_inTransaction = false;
}

bool Database::transactionAlive()
{
    if (m_inTransaction && !m_engine->transactionOpen()) {
        // Clearing the flag makes a later rollback do nothing, as the engine has already ended the
        // transaction.
        m_inTransaction = false;
        return false;
    }
    return m_inTransaction;
}

void Database::rollback() noexcept
{
    if (!m_inTransaction)
        return;
    m_engine->rollback();
    m_inTransaction = false;
}

} // namespace store
