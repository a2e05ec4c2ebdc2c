#include "childchecks.h"

#include "database.h"
#include "district.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "schemacheck.h"

#include <algorithm>

namespace store {

namespace {

bool usable(Database &db)
{
    return usableTable(db, schema::kChildChecks, 4, {QStringLiteral("child_id"), QStringLiteral("decayed_teeth"), QStringLiteral("hearing")});
}

ChildCheck checkFrom(const QSqlQuery &q, int first)
{
    ChildCheck c;
    if (!q.value(first).isNull())
        c.decayedTeeth = q.value(first).toInt();
    c.hearing = q.value(first + 1).toString();
    return c;
}

} // namespace

std::vector<ChildChecks::Entry>::const_iterator ChildChecks::find(qint64 childId) const
{
    // The place of the id: at the hint or the one after it, else searched.
    auto it = m_entries.end();
    const size_t hint = m_hint.at.load(std::memory_order_relaxed);
    for (size_t at = hint; at < hint + 2 && at < m_entries.size(); ++at) {
        if (m_entries[at].id >= childId && (at == 0 || m_entries[at - 1].id < childId)) {
            it = m_entries.begin() + qsizetype(at);
            break;
        }
    }
    if (it == m_entries.end())
        it = std::lower_bound(m_entries.begin(), m_entries.end(), childId, [](const Entry &e, qint64 id) { return e.id < id; });
    m_hint.at.store(size_t(it - m_entries.begin()), std::memory_order_relaxed);
    return it;
}

std::optional<ChildCheck> ChildChecks::of(qint64 childId) const
{
    const auto it = find(childId);
    if (it == m_entries.end() || it->id != childId)
        return std::nullopt;
    ChildCheck check;
    if (it->teeth >= 0)
        check.decayedTeeth = it->teeth;
    check.hearing = it->hearing == 1 ? kHearingPassed : it->hearing == 2 ? kHearingFailed : QString();
    return check;
}

ChildChecks::Entry ChildChecks::entryOf(qint64 childId, const ChildCheck &check)
{
    return {childId, qint8(check.decayedTeeth ? *check.decayedTeeth : -1),
            qint8(check.hearing == kHearingPassed ? 1 : check.hearing == kHearingFailed ? 2 : 0)};
}

void ChildChecks::set(qint64 childId, const ChildCheck &check)
{
    const auto it = m_entries.begin() + (find(childId) - m_entries.cbegin());
    const bool there = it != m_entries.end() && it->id == childId;
    if (check.isEmpty()) {
        if (there)
            m_entries.erase(it);
        return;
    }
    const Entry entry = entryOf(childId, check);
    if (there)
        *it = entry;
    else
        m_entries.insert(it, entry);
}

ChildChecks readChildChecks(Database &db)
{
    ChildChecks checks;
    if (!usable(db))
        return checks;
    // In 编号 order, each appended: one pass, no search, one allocation.
    const QString own = rowsOfTheChildsKindergarten(db, schema::kChildChecks);
    QSqlQuery count = db.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(schema::kChildChecks, own));
    db.exec(count);
    if (count.next())
        checks.m_entries.reserve(size_t(count.value(0).toLongLong()));
    QSqlQuery q = db.prepare(QStringLiteral("SELECT child_id, decayed_teeth, hearing FROM %1 WHERE %2 ORDER BY child_id").arg(schema::kChildChecks, own));
    db.exec(q);
    while (q.next()) {
        const ChildCheck c = checkFrom(q, 1);
        if (c.isEmpty())
            continue;
        checks.m_entries.push_back(ChildChecks::entryOf(q.value(0).toLongLong(), c));
    }
    return checks;
}

ChildCheck childCheckOf(Database &db, qint64 childId)
{
    if (!usable(db))
        return {};
    QSqlQuery q = db.prepare(QStringLiteral("SELECT decayed_teeth, hearing FROM %1 WHERE child_id = ? AND %2")
                                 .arg(schema::kChildChecks, rowsOfTheChildsKindergarten(db, schema::kChildChecks)));
    q.bindValue(0, childId);
    db.exec(q);
    return q.next() ? checkFrom(q, 0) : ChildCheck{};
}

std::optional<int> readDecayedTeeth(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (QChar &c : text) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            c = QChar(u'0' + (c.unicode() - 0xFF10));
    }
    bool ok = text.size() <= 2 && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    const int teeth = ok ? text.toInt(&ok) : -1;
    if (!ok || teeth > kMostTeeth)
        throw Error(QStringLiteral("龋齿数“%1”不是 0～%2 的整数").arg(typed).arg(kMostTeeth));
    return teeth;
}

QString readHearing(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || text == kHearingPassed || text == kHearingFailed)
        return text;
    if (text == QStringLiteral("不通过"))
        return kHearingFailed;
    throw Error(QStringLiteral("听力筛查“%1”不是“%2”或“%3”").arg(typed, kHearingPassed, kHearingFailed));
}

void saveChildCheck(Database &db, qint64 childId, const ChildCheck &check)
{
    if (check.decayedTeeth && (*check.decayedTeeth < 0 || *check.decayedTeeth > kMostTeeth))
        throw Error(QStringLiteral("龋齿数 %1 不是 0～%2 的整数").arg(*check.decayedTeeth).arg(kMostTeeth));
    readHearing(check.hearing);
    Transaction transaction(db);
    if (!db.hasTable(schema::kChildChecks))
        db.exec(schema::createChildChecks(db.columnTypes()));
    QSqlQuery q = db.prepare(check.isEmpty() ? QStringLiteral("DELETE FROM %1 WHERE child_id = ?").arg(schema::kChildChecks)
: db.upsertStatement(schema::kChildChecks, {QStringLiteral("child_id"), QStringLiteral("decayed_teeth"),
                                                                                 QStringLiteral("hearing")}));
    q.bindValue(0, childId);
    if (!check.isEmpty()) {
        q.bindValue(1, check.decayedTeeth ? QVariant(*check.decayedTeeth) : QVariant(QMetaType(QMetaType::Int)));
        q.bindValue(2, check.hearing.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(check.hearing));
    }
    db.exec(q);
    transaction.commit();
}

} // namespace store
