#include "rosterstage.h"

#include "childids.h"
#include "database.h"
#include "schemacheck.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/base/values.h"
#include "store/engine/connection.h"


namespace store {

namespace {

namespace s = schema;

// The staging table lives as long as the transaction: the engine drops it
// with a rollback, and write() drops it before the commit.
const QString kStage = QStringLiteral("roster_rows");
const QString kChanges = QStringLiteral("roster_changes");
// The ids the new children take, by line.
const QString kNewIds = QStringLiteral("roster_new_ids");

// The staging table's column of a field: c0 … c8.
QString stageColumn(int field)
{
    return QStringLiteral("c%1").arg(field);
}

QString stageColumn(RosterField field)
{
    return stageColumn(static_cast<int>(field));
}

// The staging table's columns that say which child a row is, and a
// condition on them with three parameters.
const QString &keyColumns()
{
    static const QString key = QStringList{stageColumn(RosterField::Name), stageColumn(RosterField::Sex), stageColumn(RosterField::Birth)}
                                   .join(QStringLiteral(", "));
    return key;
}

const QString &keyIsGiven()
{
    static const QString given = QStringLiteral("%1 = ? AND %2 = ? AND %3 = ?")
                                     .arg(stageColumn(RosterField::Name), stageColumn(RosterField::Sex), stageColumn(RosterField::Birth));
    return given;
}

// Name, sex and birth month say which child a row is: a kept child's stay
// as they are kept ("2021-04" is 2021-4).
bool isKeyField(int field)
{
    return field == static_cast<int>(RosterField::Name) || field == static_cast<int>(RosterField::Sex)
           || field == static_cast<int>(RosterField::Birth);
}

QString who(const QVariant &name, const QVariant &sex, const QVariant &birth)
{
    return QStringLiteral("%1，%2，%3").arg(name.toString(), sex.toString(), birth.toString());
}

// Whether a value from the list says the same as the kept one: numbers as
// numbers (18.5 and "18.50"), texts as texts without blanks around them.
bool sameValue(const QVariant &given, const QVariant &kept)
{
    if (given.isNull())
        return true;
    if (isBlank(kept))
        return false;
    if (given.typeId() == QMetaType::Double && kept.typeId() == QMetaType::Double)
        return given.toDouble() == kept.toDouble();
    if (given.typeId() == QMetaType::QString && kept.typeId() == QMetaType::QString && given.toString() == kept.toString())
        return true;
    const std::optional<double> a = numberOf(given);
    const std::optional<double> b = numberOf(kept);
    if (a && b)
        return *a == *b;
    return given.toString().trimmed() == kept.toString().trimmed();
}

} // namespace

const QString &columnOf(RosterField field)
{
    static const std::array<QString, kRosterFields> columns{s::kClass,       s::kName,         s::kSex,
                                                            s::kBirth,       s::kVisionLeft,   s::kVisionRight,
                                                            s::kWeight,      s::kHeight,       s::kHaemoglobin};
    return columns[static_cast<int>(field)];
}

QString placeText(const QString &where, qint64 row)
{
    return QStringLiteral("%1第 %2 行").arg(where).arg(row);
}

void RosterCount::refuse(const QString &why)
{
    ++refused;
    list(why);
}

void RosterCount::list(const QString &why)
{
    if (refusals.size() < kListedRefusals)
        refusals << why;
}

RosterStage::RosterStage(Database &db, const QString &where) : m_db(db), m_where(where)
{
    QStringList fields;
    for (const RosterField f : {RosterField::Name, RosterField::Sex, RosterField::Birth})
        fields << columnOf(f);
    requireColumns(db, s::kChildren, QStringList{s::kId} + fields);
    m_transaction = std::make_unique<Transaction>(db);
    const ColumnTypes types = db.columnTypes();
    QStringList columns{QStringLiteral("line INTEGER PRIMARY KEY"), QStringLiteral("place INTEGER")};
    for (int f = 0; f < kRosterFields; ++f)
        columns << stageColumn(f) + QLatin1Char(' ') + (s::isNumberColumn(columnOf(RosterField(f))) ? types.real : types.text);
    columns << QStringLiteral("birth_padded TEXT") << QStringLiteral("refused INTEGER NOT NULL DEFAULT 0");
    db.exec(QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(kStage, columns.join(QStringLiteral(", "))));
    // The kept children the list changes, by the line that changes them.
    db.exec(QStringLiteral("CREATE TEMP TABLE %1 (line INTEGER PRIMARY KEY, child INTEGER NOT NULL)").arg(kChanges));
    QStringList names{QStringLiteral("line"), QStringLiteral("place"), QStringLiteral("birth_padded")};
    for (int f = 0; f < kRosterFields; ++f)
        names << stageColumn(f);
    m_insert = db.engine().rowWriter(kStage, names);
}

RosterStage::~RosterStage() = default;

void RosterStage::add(const RosterRow &row)
{
    std::array<QVariant, 3 + kRosterFields> values;
    values[0] = ++m_lines;
    values[1] = row.row;
    // A kept birth month may have been typed with its zero (2021-03).
    QString birth = row[RosterField::Birth].toString();
    const qsizetype dash = birth.indexOf(u'-');
    values[2] = dash > 0 && birth.size() - dash == 2 ? birth.insert(dash + 1, u'0') : birth;
    std::copy(row.values.begin(), row.values.end(), values.begin() + 3);
    m_insert->add(values.data());
}

void RosterStage::settle(RosterCount &count)
{
    m_insert->finish();
    // A unique index is made at once where no child is twice in the list
    // (as good as always); else the rows of each such child are found.
    m_db.exec(QStringLiteral("SAVEPOINT roster_unique"));
    try {
        m_db.exec(QStringLiteral("CREATE UNIQUE INDEX roster_rows_child ON %1 (%2)").arg(kStage, keyColumns()));
        m_db.exec(QStringLiteral("RELEASE roster_unique"));
    } catch (const Error &) {
        m_db.exec(QStringLiteral("ROLLBACK TO roster_unique"));
        m_db.exec(QStringLiteral("RELEASE roster_unique"));
        m_db.exec(QStringLiteral("CREATE INDEX roster_rows_child ON %1 (%2)").arg(kStage, keyColumns()));
        markRepeatedRows(count);
    }
    matchKeptChildren(count);
    count.refused += m_refused;
    count.updated += m_changed;
    count.unchanged += m_matchedLines.size() - m_changed;
    count.added += m_lines - m_refused - m_matchedLines.size();
}

void RosterStage::markRepeatedRows(RosterCount &count)
{
    // One pass over the index finds them; each child once, in the list's order.
    QSqlQuery children = m_db.prepare(QStringLiteral("SELECT %2, count(*) FROM %1 GROUP BY %2 HAVING count(*) > 1 ORDER BY min(line)")
                                          .arg(kStage, keyColumns()));
    m_db.exec(children);
    QSqlQuery rows = m_db.prepare(QStringLiteral("SELECT place FROM %1 WHERE %2 ORDER BY line LIMIT 3").arg(kStage, keyIsGiven()));
    QSqlQuery mark = m_db.prepare(QStringLiteral("UPDATE %1 SET refused = 1 WHERE %2").arg(kStage, keyIsGiven()));
    while (children.next()) {
        for (int i = 0; i < 3; ++i) {
            rows.bindValue(i, children.value(i));
            mark.bindValue(i, children.value(i));
        }
        m_db.exec(mark);
        m_refused += children.value(3).toLongLong();
        if (count.refusals.size() >= RosterCount::kListedRefusals)
            continue;
        m_db.exec(rows);
        QStringList places;
        while (rows.next())
            places << placeText(places.isEmpty() ? m_where : QString(), rows.value(0).toLongLong());
        const qint64 times = children.value(3).toLongLong();
        const QString child = who(children.value(0), children.value(1), children.value(2));
        count.list(times == 2 ? QStringLiteral("%1与%2是同一名儿童（%3），表中出现了两次").arg(places.value(0), places.value(1), child)
                              : QStringLiteral("%1、%2、%3……是同一名儿童（%4），表中出现了 %5 次")
                                    .arg(places.value(0), places.value(1), places.value(2), child)
                                    .arg(times));
    }
}

void RosterStage::matchKeptChildren(RosterCount &count)
{
    // The kept children of the same name, sex and birth month (kept as
    // 2021-3 or 2021-03), row by row.
    QStringList kept;
    for (int f = 0; f < kRosterFields; ++f)
        kept << QStringLiteral("d.") + s::quoted(columnOf(static_cast<RosterField>(f)));
    QStringList given;
    for (int f = 0; f < kRosterFields; ++f)
        given << QStringLiteral("r.") + stageColumn(f);
    QSqlQuery candidates = m_db.prepare(
        QStringLiteral("SELECT r.line, r.place, d.%1, %2, %3 FROM %4 r JOIN %5 d "
                       "ON trim(d.%6) = r.%9 AND trim(d.%7) = r.%10 AND (trim(d.%8) = r.%11 OR trim(d.%8) = r.birth_padded) "
                       "WHERE r.refused = 0 ORDER BY r.line, d.%1")
            .arg(s::quoted(s::kId), given.join(QLatin1Char(',')), kept.join(QLatin1Char(',')), kStage, s::quoted(s::kChildren),
                 s::quoted(s::kName), s::quoted(s::kSex), s::quoted(s::kBirth), stageColumn(RosterField::Name))
            .arg(stageColumn(RosterField::Sex), stageColumn(RosterField::Birth)));
    m_db.exec(candidates);
    QList<QPair<qint64, qint64>> changes; // line, child
    qint64 line = -1;
    QList<qint64> same; // the kept children of this line
    QString place, child;
    bool changed = false;
    const auto close = [&] {
        if (same.size() == 1) {
            m_matchedLines << line;
            if (changed)
                changes << qMakePair(line, same.first());
        } else if (same.size() > 1) {
            QStringList ids;
            for (const qint64 id : same)
                ids << QStringLiteral("编号 %1").arg(id);
            count.list(QStringLiteral("%1（%2）与已有的 %3 名儿童都相符：%4")
                           .arg(place, child)
                           .arg(same.size())
                           .arg(ids.join(QStringLiteral("、"))));
            ++m_refused;
        }
        same.clear();
        changed = false;
    };
    const int givenAt = 3, keptAt = 3 + kRosterFields;
    while (candidates.next()) {
        const qint64 l = candidates.value(0).toLongLong();
        if (l != line) {
            close();
            line = l;
            place = placeText(m_where, candidates.value(1).toLongLong());
            child = who(candidates.value(givenAt + 1), candidates.value(givenAt + 2), candidates.value(givenAt + 3));
        }
        same << candidates.value(2).toLongLong();
        for (int f = 0; f < kRosterFields && !changed; ++f)
            changed = !isKeyField(f) && !sameValue(candidates.value(givenAt + f), candidates.value(keptAt + f));
    }
    close();
    candidates.finish();
    m_changed = changes.size();
    const std::unique_ptr<RowWriter> keep = m_db.engine().rowWriter(kChanges, {QStringLiteral("line"), QStringLiteral("child")});
    for (const auto &[l, c] : std::as_const(changes)) {
        const QVariant values[] = {l, c};
        keep->add(values);
    }
    keep->finish();
}

void RosterStage::write()
{
    Q_ASSERT(m_refused == 0);
    QStringList columns, values, changes;
    for (int f = 0; f < kRosterFields; ++f) {
        const QString column = s::quoted(columnOf(static_cast<RosterField>(f)));
        columns << column;
        values << stageColumn(f);
        if (!isKeyField(f))
            changes << QStringLiteral("%1 = coalesce(r.%2, %3.%1)").arg(column, stageColumn(f), s::quoted(s::kChildren));
    }
    // The new children take new ids in the list's order.
    const qint64 added = m_lines - m_matchedLines.size();
    if (added > 0) {
        const QList<qint64> ids = newChildIds(m_db, added);
        m_db.exec(QStringLiteral("CREATE TEMP TABLE %1 (line INTEGER PRIMARY KEY, child INTEGER NOT NULL)").arg(kNewIds));
        const std::unique_ptr<RowWriter> give = m_db.engine().rowWriter(kNewIds, {QStringLiteral("line"), QStringLiteral("child")});
        qsizetype matched = 0, next = 0;
        for (qint64 line = 1; line <= m_lines; ++line) {
            if (matched < m_matchedLines.size() && m_matchedLines.at(matched) == line) {
                ++matched;
                continue;
            }
            const QVariant pair[] = {line, ids.at(next++)};
            give->add(pair);
        }
        give->finish();
        m_db.exec(QStringLiteral("INSERT INTO %1 (%2, %3) SELECT n.child, %4 FROM %5 JOIN %6 n ON n.line = %5.line ORDER BY n.line")
                      .arg(s::quoted(s::kChildren), s::quoted(s::kId), columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')), kStage,
                           kNewIds));
        keepChildId(m_db, ids.last());
        m_db.exec(QStringLiteral("DROP TABLE %1").arg(kNewIds));
    }
    if (m_changed > 0) {
        m_db.exec(QStringLiteral("UPDATE %1 SET %2 FROM (SELECT * FROM %3 JOIN %4 USING (line)) r WHERE %1.%5 = r.child")
                      .arg(s::quoted(s::kChildren), changes.join(QStringLiteral(", ")), kChanges, kStage, s::quoted(s::kId)));
    }
    m_db.exec(QStringLiteral("DROP TABLE %1").arg(kChanges));
    m_db.exec(QStringLiteral("DROP TABLE %1").arg(kStage));
    m_transaction->commit();
}

} // namespace store
