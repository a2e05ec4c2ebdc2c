#include "statement.h"

#include "database.h"
#include "error.h"

#include <sqlite3.h>

namespace store {

Statement::Statement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const int rc = sqlite3_prepare16_v2(db, sql.utf16(), int(sql.size() * 2), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt)
{
    other.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    std::swap(m_db, other.m_db);
    std::swap(m_stmt, other.m_stmt);
    return *this;
}

void Statement::fail(int code) const
{
    const int extended = sqlite3_extended_errcode(m_db);
    throw Error(Database::describeCode((extended & 0xff) == (code & 0xff) ? extended : code,
                                       QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void Statement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index + 1);
    } else {
        switch (value.typeId()) {
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index + 1, value.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index + 1, value.toLongLong());
            break;
        case QMetaType::QString: {
            // The variant outlives the step (callers keep their values until
            // they reset), so SQLite may read the text where it is.
            const auto *text = static_cast<const QString *>(value.constData());
            rc = sqlite3_bind_text16(m_stmt, index + 1, text->utf16(), int(text->size() * 2), SQLITE_STATIC);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(rc);
}

void Statement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index + 1, value);
    if (rc != SQLITE_OK)
        fail(rc);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    fail(rc);
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

int Statement::type(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QByteArrayView Statement::utf8(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_stmt, column));
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

int Statement::changes() const
{
    return sqlite3_changes(m_db);
}

} // namespace store
