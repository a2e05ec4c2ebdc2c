#pragma once

#include "store/engine/rowpage.h"

#include <QSqlQuery>
#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace store {

class Database;

// The rows a select gives, one at a time. Few rows (those about a span of
// children) are read at once the engine's fastest way; any number else
// through QtSql, a row at a time, so that what is held stays small.
class SelectedRows
{
public:
    SelectedRows(Database &db, const QString &sql, const QVariantList &values, bool few);
    bool next();
    QVariant value(int column) const;
    // A measure's day as keptDay reads it, from the text as read where it can.
    QDate day(int column) const;

private:
    std::optional<RowPage> m_page;
    int m_slot = -1;
    QSqlQuery m_query;
};

} // namespace store
