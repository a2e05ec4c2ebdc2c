#include "selectedrows.h"

#include "childchecks.h"
#include "database.h"

namespace store {

SelectedRows::SelectedRows(Database &db, const QString &sql, const QVariantList &values, bool few)
{
    if (few) {
        m_page.emplace(db.engine().selectRows(sql, values));
        return;
    }
    m_query = db.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        m_query.bindValue(i, values.at(i));
    db.exec(m_query);
}

bool SelectedRows::next()
{
    if (!m_page)
        return m_query.next();
    return ++m_slot < m_page->slotCount();
}

QDate SelectedRows::day(int column) const
{
    if (m_page) {
        if (const std::optional<QByteArrayView> text = m_page->text(m_slot, column))
            return keptDay(*text);
    }
    return keptDay(value(column));
}

QVariant SelectedRows::value(int column) const
{
    return m_page ? m_page->value(m_slot, column) : m_query.value(column);
}

} // namespace store
