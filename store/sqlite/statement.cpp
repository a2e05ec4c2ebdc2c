#include "statement.h"

#include "sqliteconnection.h"
#include "store/base/error.h"

#include <sqlite3.h>

#include <QStringEncoder>

namespace store {

Statement::Statement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const int rc = sqlite3_prepare16_v2(db, sql.utf16(), int(sql.size() * 2), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    // Made once: SQLite keeps pointers into these buffers (short texts live
    // inside the strings themselves), so the vector must never grow.
    m_texts.resize(size_t(sqlite3_bind_parameter_count(m_stmt)));
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_texts(std::move(other.m_texts))
{
    other.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    std::swap(m_db, other.m_db);
    std::swap(m_stmt, other.m_stmt);
    std::swap(m_texts, other.m_texts);
    return *this;
}

namespace {

// UTF-8 of text into out, reusing out's storage.
void toUtf8(QStringView text, std::string &out)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    out.resize(size_t(encoder.requiredSpace(text.size())));
    char *end = encoder.appendToBuffer(out.data(), text);
    out.resize(size_t(end - out.data()));
}

} // namespace

void Statement::fail(int code) const
{
    const int extended = sqlite3_extended_errcode(m_db);
    throw Error(SqliteConnection::describeCode((extended & 0xff) == (code & 0xff) ? extended : code,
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
        default: {
            if (size_t(index) >= m_texts.size())
                fail(SQLITE_RANGE);
            std::string &utf8 = m_texts[size_t(index)];
            if (value.typeId() == QMetaType::QString)
                toUtf8(*static_cast<const QString *>(value.constData()), utf8);
            else
                toUtf8(value.toString(), utf8);
            rc = sqlite3_bind_text(m_stmt, index + 1, utf8.data(), int(utf8.size()), SQLITE_STATIC);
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

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

void Statement::copyTo(int column, RowPage &page, int slot, int pageColumn) const
{
    switch (type(column)) {
    case SQLITE_INTEGER:
        page.setInteger(slot, pageColumn, int64(column));
        break;
    case SQLITE_FLOAT:
        page.setReal(slot, pageColumn, real(column));
        break;
    case SQLITE_NULL:
        page.setNull(slot, pageColumn);
        break;
    default:
        page.setText(slot, pageColumn, utf8(column));
        break;
    }
}

int Statement::changes() const
{
    return sqlite3_changes(m_db);
}

SortSource sortSource(Statement &rows)
{
    return [&rows](SortValue &value) {
        if (!rows.step())
            return false;
        value.id = rows.int64(0);
        switch (rows.type(1)) {
        case SQLITE_NULL:
            value.type = SortValue::Type::Null;
            break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            value.type = SortValue::Type::Number;
            value.number = rows.real(1);
            break;
        default:
            value.type = SortValue::Type::Text;
            value.utf8 = rows.utf8(1);
            break;
        }
        return true;
    };
}

} // namespace store
