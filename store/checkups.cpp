#include "checkups.h"

#include "district.h"
#include "store/base/error.h"
#include "store/base/values.h"
#include "store/base/schema.h"
#include "schemacheck.h"
#include "selectedrows.h"

#include <QDate>
#include <QSqlRecord>

namespace store {

namespace {

const QString kColumns = QStringLiteral("child_id, date, class, name, sex, birth, months, weight, height, haemoglobin, "
                                        "vision_left, vision_right, weight_grade, height_grade, findings");

// Whether check-ups can be kept or read: not in a database older than them
// that is only read; a damaged table is refused with its name.
bool checkupsTable(Database &db)
{
    return usableTable(db, schema::kCheckups, 3, kColumns.split(QStringLiteral(", ")));
}

// The columns a later version added: teeth, hearing and the measures' days.
const QStringList &laterColumns()
{
    static const QStringList columns = QStringList{QStringLiteral("decayed_teeth"), QStringLiteral("hearing")} + schema::measureDayColumns();
    return columns;
}

QStringList writtenColumns()
{
    return kColumns.split(QStringLiteral(", ")) + laterColumns();
}

Database &withCheckupsTable(Database &db)
{
    requireColumns(db, schema::kCheckups, writtenColumns());
    return db;
}

QVariantList values(const Checkup &c)
{
    QVariantList v{c.childId, c.date, c.className, c.name, c.sex, c.birth, c.months < 0 ? QVariant() : QVariant(c.months),
                   c.weight, c.height, c.haemoglobin, c.visionLeft, c.visionRight, c.weightGrade, c.heightGrade, c.findings,
                   c.check.decayedTeeth ? QVariant(*c.check.decayedTeeth) : QVariant(QMetaType(QMetaType::Int)),
                   c.check.hearing.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(c.check.hearing)};
    for (const QDate &day : c.check.days)
        v << dayValue(day);
    return v;
}

} // namespace

CheckupArchive::CheckupArchive(Database &db)
    : m_db(withCheckupsTable(db)), m_transaction(db),
      m_insert(db.prepare(db.upsertStatement(schema::kCheckups, writtenColumns(), 2)))
{
}

void CheckupArchive::add(const Checkup &checkup)
{
    const QVariantList v = values(checkup);
    for (int i = 0; i < v.size(); ++i)
        m_insert.bindValue(i, v.at(i));
    m_db.exec(m_insert);
    ++m_added;
}

void CheckupArchive::commit()
{
    m_transaction.commit();
}

QList<Checkup> checkupsOf(Database &db, qint64 childId)
{
    QList<Checkup> list;
    if (!checkupsTable(db))
        return list;
    // A file kept read-only since before the later columns reads without them.
    QSqlQuery q = db.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE child_id = ? AND %4 ORDER BY date")
                                 .arg(kColumns, columnsOrNull(db, schema::kCheckups, laterColumns()), schema::kCheckups,
                                      rowsOfTheChildsKindergarten(db, schema::kCheckups)));
    q.bindValue(0, childId);
    db.exec(q);
    while (q.next()) {
        Checkup c;
        c.childId = q.value(0).toLongLong();
        c.date = q.value(1).toString();
        c.className = q.value(2).toString();
        c.name = q.value(3).toString();
        c.sex = q.value(4).toString();
        c.birth = q.value(5).toString();
        c.months = q.value(6).isNull() ? -1 : q.value(6).toInt();
        c.weight = q.value(7);
        c.height = q.value(8);
        c.haemoglobin = q.value(9);
        c.visionLeft = q.value(10);
        c.visionRight = q.value(11);
        c.weightGrade = q.value(12);
        c.heightGrade = q.value(13);
        c.findings = q.value(14).toString();
        if (!q.value(15).isNull())
            c.check.decayedTeeth = q.value(15).toInt();
        c.check.hearing = q.value(16).toString();
        for (int g = 0; g < kMeasureGroupCount; ++g)
            c.check.days[size_t(g)] = keptDay(q.value(17 + g));
        list << c;
    }
    return list;
}

Rounds::Rounds(Database &db, const QString &cutoffDate, const QDate &since)
{
    // In a district seen whole each kindergarten keeps its own check-ups.
    const bool perKindergarten = seesWholeDistrict(db);
    const QString by = perKindergarten ? schema::kKindergartenColumn : QStringLiteral("''");
    const QString grouped = perKindergarten ? QStringLiteral(" GROUP BY ") + by : QString();
    const Round start{since, {}};
    m_default = start;
    if (!since.isValid() && checkupsTable(db)) {
        QSqlQuery q = db.prepare(QStringLiteral("SELECT %1, max(date) FROM %2 WHERE date < ? AND %3%4")
                                     .arg(by, schema::kCheckups, rowsOfTheChildsKindergarten(db, schema::kCheckups), grouped));
        q.bindValue(0, cutoffDate);
        db.exec(q);
        while (q.next()) {
            if (!q.value(1).isNull())
                m_rounds[q.value(0).toString()].first = keptDay(q.value(1)).addDays(1);
        }
    }
    const QStringList days = schema::measureDayColumns();
    if (!db.hasTable(schema::kChildChecks) || !db.columnsOf(schema::kChildChecks).contains(days.first(), Qt::CaseInsensitive))
        return;
    if (!perKindergarten) {
        // Whether anyone's day is in the round: the first one found will do.
        Round &round = m_rounds.contains(QString()) ? m_rounds[QString()] : (m_rounds[QString()] = start);
        const QString inRound = round.first.isNull() ? QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 IS NOT NULL)")
                                                     : QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2 >= ?)");
        QStringList found;
        for (const QString &day : days)
            found << inRound.arg(schema::kChildChecks, day);
        QSqlQuery q = db.prepare(QStringLiteral("SELECT ") + found.join(QStringLiteral(", ")));
        for (int g = 0; !round.first.isNull() && g < kMeasureGroupCount; ++g)
            q.bindValue(g, dayValue(round.first));
        db.exec(q);
        if (q.next()) {
            for (int g = 0; g < kMeasureGroupCount; ++g)
                round.took[size_t(g)] = q.value(g).toBool();
        }
        return;
    }
    QStringList latest;
    for (const QString &day : days)
        latest << QStringLiteral("max(%1)").arg(day);
    QSqlQuery q = db.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4%5")
                                 .arg(by, latest.join(QStringLiteral(", ")), schema::kChildChecks,
                                      rowsOfTheChildsKindergarten(db, schema::kChildChecks), grouped));
    db.exec(q);
    while (q.next()) {
        const QString kindergarten = q.value(0).toString();
        Round &round = m_rounds.contains(kindergarten) ? m_rounds[kindergarten] : (m_rounds[kindergarten] = start);
        for (int g = 0; g < kMeasureGroupCount; ++g) {
            const QDate last = keptDay(q.value(g + 1));
            round.took[size_t(g)] = last.isValid() && (round.first.isNull() || last >= round.first);
        }
    }
}

const Rounds::Round &Rounds::roundOf(const QString &kindergarten) const
{
    const auto it = m_rounds.constFind(kindergarten);
    return it == m_rounds.constEnd() ? m_default : *it;
}

QDate Rounds::firstDay(const QString &kindergarten) const
{
    return roundOf(kindergarten).first;
}

bool Rounds::took(MeasureGroup group, const QString &kindergarten) const
{
    return roundOf(kindergarten).took[size_t(group)];
}

LatestCheckups::Reader::Reader(Database &db, const QString &beforeDate)
    : m_db(db), m_beforeDate(beforeDate), m_twoMonthsBefore(QDate::fromString(beforeDate, Qt::ISODate).addMonths(-2)),
      m_sixMonthsBefore(QDate::fromString(beforeDate, Qt::ISODate).addMonths(-6))
{
    if (!checkupsTable(db))
        return;
    const QString growthDay = schema::measureDayColumns().at(int(MeasureGroup::Growth));
    m_select = QStringLiteral("SELECT child_id, weight, height, date, %1 FROM %2 WHERE %3 AND date < ? ORDER BY child_id, date")
                   .arg(columnsOrNull(db, schema::kCheckups, {growthDay}), schema::kCheckups, childRowsOfSpan(db, schema::kCheckups));
}

LatestCheckups LatestCheckups::Reader::read(const ChildSpan &span) const
{
    LatestCheckups latest;
    if (m_select.isEmpty())
        return latest;
    SelectedRows q(m_db, m_select, {span.first, span.last, m_beforeDate}, span.isNarrow());
    while (q.next()) {
        Measures &m = latest.m_latest[q.value(0).toLongLong()];
        const QDate date = q.day(3), growthDay = q.day(4);
        const QDate taken = growthDay.isValid() ? growthDay : date;
        // A check-up that did not take a measure leaves the one before it.
        if (const std::optional<double> weight = numberOf(q.value(1))) {
            m.weight = Kept{*weight, taken};
            if (date <= m_twoMonthsBefore)
                m.earlierWeight = m.weight;
        }
        if (const std::optional<double> height = numberOf(q.value(2))) {
            m.height = Kept{*height, taken};
            if (date <= m_sixMonthsBefore)
                m.earlierHeight = m.height;
        }
    }
    return latest;
}

const LatestCheckups::Measures *LatestCheckups::of(qint64 childId) const
{
    const auto it = m_latest.find(childId);
    return it == m_latest.end() ? nullptr : &it->second;
}

QVariantMap childById(Database &db, qint64 childId)
{
    QSqlQuery q = db.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(schema::quoted(schema::kChildren), schema::quoted(schema::kId)));
    q.bindValue(0, childId);
    db.exec(q);
    QVariantMap row;
    if (q.next()) {
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), q.value(i));
    }
    return row;
}

qint64 childIdByName(Database &db, const QString &name)
{
    QSqlQuery q = db.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE trim(%4) = ? ORDER BY %1")
                                 .arg(schema::quoted(schema::kId), schema::quoted(schema::kClass), schema::quoted(schema::kChildren),
                                      schema::quoted(schema::kName)));
    q.bindValue(0, name.trimmed());
    db.exec(q);
    QList<qint64> ids;
    QStringList named;
    while (q.next()) {
        ids << q.value(0).toLongLong();
        named << QStringLiteral("编号 %1（%2）").arg(q.value(0).toLongLong()).arg(displayText(q.value(1)));
    }
    if (ids.isEmpty())
        throw Error(QStringLiteral("没有名叫“%1”的儿童").arg(name));
    if (ids.size() > 1)
        throw Error(QStringLiteral("有 %1 名儿童名叫“%2”：%3；请用 --child 编号").arg(ids.size()).arg(name, named.join(QStringLiteral("、"))));
    return ids.first();
}

void deleteCheckup(Database &db, qint64 childId, const QString &date)
{
    Transaction transaction(db);
    QSqlQuery q = db.prepare(QStringLiteral("DELETE FROM %1 WHERE child_id = ? AND date = ?").arg(schema::kCheckups));
    q.bindValue(0, childId);
    q.bindValue(1, date);
    db.exec(q);
    if (q.numRowsAffected() != 1)
        throw Error(QStringLiteral("编号 %1 的儿童没有 %2 的体检存档（可能已被删除）").arg(childId).arg(date));
    transaction.commit();
}

int checkupsOn(Database &db, const QString &date)
{
    if (!checkupsTable(db))
        return 0;
    QSqlQuery q = db.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE date = ?").arg(schema::kCheckups));
    q.bindValue(0, date);
    db.exec(q);
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace store
