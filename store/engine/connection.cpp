#include "connection.h"

#include "store/base/error.h"
#include "store/base/schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace store {

QString Connection::upsertStatement(const QString &table, const QStringList &columns, int keyColumns) const
{
    QStringList names, keys, sets;
    for (const QString &hidden : hiddenKeyColumns(table))
        keys << schema::quoted(hidden);
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = schema::quoted(columns.at(i));
        names << name;
        if (i < keyColumns)
            keys << name;
        else
            sets << QStringLiteral("%1 = EXCLUDED.%1").arg(name);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO %5")
        .arg(schema::quoted(table), names.join(QStringLiteral(", ")),
             QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")), keys.join(QStringLiteral(", ")),
             sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
}

RowPage Connection::selectRows(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(this->sql());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(describe(query.lastError()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        throw Error(describe(query.lastError()));
    const int columns = query.record().count();
    RowPage rows(columns, 0, ~quint64(0));
    while (query.next()) {
        const int slot = rows.addSlot();
        for (int c = 0; c < columns; ++c) {
            const QVariant value = query.value(c);
            if (value.isNull())
                rows.setNull(slot, c);
            else if (value.typeId() == QMetaType::Double)
                rows.setReal(slot, c, value.toDouble());
            else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
                rows.setInteger(slot, c, value.toLongLong());
            else
                rows.setText(slot, c, value.toString().toUtf8());
        }
    }
    if (query.lastError().isValid())
        throw Error(describe(query.lastError()));
    return rows;
}

} // namespace store
