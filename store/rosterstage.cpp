#include "rosterstage.h"

#include "childchecks.h"

#include "childids.h"
#include "database.h"
#include "schemacheck.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/base/values.h"
#include "store/engine/connection.h"

#include <QHash>
#include <QSet>


namespace store {

namespace {

namespace s = schema;

// The staging table lives as long as the transaction: the engine drops it
// with a rollback, and write() drops it before the commit.
const QString kStage = QStringLiteral("roster_rows");
const QString kChanges = QStringLiteral("roster_changes");
// The ids the new children take, by line.
const QString kNewIds = QStringLiteral("roster_new_ids");

// The groups of measures a list can bring, each with its fields.
struct ListedGroup
{
    MeasureGroup group;
    QList<RosterField> fields;
};
const ListedGroup kListedGroups[] = {{MeasureGroup::Growth, {RosterField::Weight, RosterField::Height}},
                                     {MeasureGroup::Haemoglobin, {RosterField::Haemoglobin}},
                                     {MeasureGroup::Vision, {RosterField::VisionLeft, RosterField::VisionRight}}};

QString stageColumn(int field);

// Whether a row of the list (by its alias) gives a value of the group.
QString givenIn(const ListedGroup &g, const QString &alias)
{
    QStringList given;
    for (const RosterField f : g.fields)
        given << QStringLiteral("%1.%2 IS NOT NULL").arg(alias, stageColumn(int(f)));
    return QLatin1Char('(') + given.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}
// The new classes named, at most.
constexpr qsizetype kListedClasses = 50;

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
    static const std::array<QString, kRosterFields> columns{
        s::kClass, s::kName, s::kSex, s::kBirth, s::kVisionLeft, s::kVisionRight, s::kWeight, s::kHeight, s::kHaemoglobin,
        QStringLiteral("测量日期")};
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

void RosterCount::list(const QString &why, qint64 rows)
{
    if (refusals.size() < kListedRefusals) {
        refusals << why;
        namedRows += rows;
    }
}

RosterStage::RosterStage(Database &db, const QString &where, const QDate &measured)
    : m_db(db), m_where(where), m_measured(measured.toString(Qt::ISODate))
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
    const QVariant &className = row[RosterField::Class];
    if (className.isNull()) {
        m_someWithoutClass = true;
    } else if (const QString name = className.toString(); !m_seenClasses.contains(name)) {
        m_seenClasses.insert(name);
        m_classes << name;
    }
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
    refuseNewWithoutClass(count);
    count.refused += m_refused;
    count.updated += m_changed;
    count.unchanged += m_matchedLines.size() - m_changed;
    count.added += m_lines - m_refused - m_matchedLines.size();
    if (count.added > 0)
        listAdditions(count);
    listNewClasses(count);
}

bool RosterStage::isKeptLine(qint64 line) const
{
    return std::binary_search(m_matchedLines.cbegin(), m_matchedLines.cend(), line)
           || std::binary_search(m_ambiguousLines.cbegin(), m_ambiguousLines.cend(), line);
}

bool RosterStage::isUnclassedLine(qint64 line) const
{
    return std::binary_search(m_unclassedLines.cbegin(), m_unclassedLines.cend(), line);
}

void RosterStage::refuseNewWithoutClass(RosterCount &count)
{
    if (!m_someWithoutClass)
        return;
    // A kept child's class stays as it is where the list gives none; a new
    // child needs one.
    QSqlQuery rows = m_db.prepare(QStringLiteral("SELECT line, place, %2 FROM %1 WHERE refused = 0 AND %3 IS NULL ORDER BY line")
                                      .arg(kStage, keyColumns(), stageColumn(RosterField::Class)));
    m_db.exec(rows);
    while (rows.next()) {
        const qint64 line = rows.value(0).toLongLong();
        if (isKeptLine(line))
            continue;
        m_unclassedLines << line;
        ++m_refused;
        count.list(QStringLiteral("%1（%2）是新儿童，没有班级：请在表中填上，或指定没有班级的行归入的班级")
                       .arg(placeText(m_where, rows.value(1).toLongLong()), who(rows.value(2), rows.value(3), rows.value(4))));
    }
}

namespace {

// Whether two names are one character apart: one changed, added or left out.
bool oneCharacterApart(const QString &a, const QString &b)
{
    const QString &longer = a.size() >= b.size() ? a : b;
    const QString &shorter = a.size() >= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1 || a == b)
        return false;
    qsizetype i = 0;
    while (i < shorter.size() && longer.at(i) == shorter.at(i))
        ++i;
    const qsizetype skip = longer.size() == shorter.size() ? 1 : 0;
    return QStringView(longer).mid(i + 1) == QStringView(shorter).mid(i + skip);
}

struct KeptChild
{
    qint64 id;
    QString name, sex, birth;
};

} // namespace

void RosterStage::listAdditions(RosterCount &count)
{
    struct Addition
    {
        qint64 place;
        QString className, name, sex, birth, padded;
    };
    QList<Addition> listed;
    // A page at a time: a list of kept children reads past them.
    QSqlQuery page = m_db.prepare(QStringLiteral("SELECT line, place, %2, %3, birth_padded FROM %1 WHERE refused = 0 AND line > ? ORDER BY line LIMIT 1000")
                                      .arg(kStage, stageColumn(RosterField::Class), keyColumns()));
    for (qint64 after = 0; listed.size() < RosterCount::kListedRefusals;) {
        page.bindValue(0, after);
        m_db.exec(page);
        qint64 read = 0;
        while (page.next() && listed.size() < RosterCount::kListedRefusals) {
            ++read;
            after = page.value(0).toLongLong();
            if (isKeptLine(after) || isUnclassedLine(after))
                continue;
            listed << Addition{page.value(1).toLongLong(), page.value(2).toString(), page.value(3).toString(), page.value(4).toString(),
                               page.value(5).toString(),   page.value(6).toString()};
        }
        page.finish();
        if (read == 0)
            break;
    }
    // The kept children of the list's classes, in one pass.
    QSqlQuery kept = m_db.prepare(QStringLiteral("SELECT %1, trim(%2), trim(%3), trim(%4), trim(%5) FROM %6 WHERE trim(%2) IN "
                                                 "(SELECT %7 FROM %8 WHERE refused = 0) ORDER BY %1")
                                      .arg(s::quoted(s::kId), s::quoted(s::kClass), s::quoted(s::kName), s::quoted(s::kSex), s::quoted(s::kBirth),
                                           s::quoted(s::kChildren), stageColumn(RosterField::Class), kStage));
    m_db.exec(kept);
    QHash<QString, QList<KeptChild>> byClass;
    QSet<QString> wanted;
    for (const Addition &a : std::as_const(listed))
        wanted << a.className;
    while (kept.next()) {
        const QString className = kept.value(1).toString();
        if (wanted.contains(className))
            byClass[className] << KeptChild{kept.value(0).toLongLong(), kept.value(2).toString(), kept.value(3).toString(), kept.value(4).toString()};
    }
    kept.finish();
    for (const Addition &a : std::as_const(listed)) {
        QString text = QStringLiteral("%1 %2（%3，%4，%5）").arg(placeText(m_where, a.place), a.name, a.sex, a.birth, a.className);
        QStringList likely;
        for (const KeptChild &k : byClass.value(a.className)) {
            const bool sameBirth = k.birth == a.birth || k.birth == a.padded;
            if (k.name == a.name || (sameBirth && oneCharacterApart(k.name, a.name)))
                likely << QStringLiteral("编号 %1 %2（%3，%4）").arg(k.id).arg(k.name, k.sex, k.birth);
        }
        if (!likely.isEmpty())
            text += QStringLiteral("：可能就是已有的%1").arg(likely.mid(0, 3).join(QStringLiteral("、")));
        count.additions << text;
    }
}

void RosterStage::listNewClasses(RosterCount &count)
{
    // A list names a few classes; the kept children's are read once.
    QSqlQuery kept = m_db.prepare(QStringLiteral("SELECT DISTINCT trim(%1) FROM %2 WHERE %1 IS NOT NULL").arg(s::quoted(s::kClass), s::quoted(s::kChildren)));
    m_db.exec(kept);
    QSet<QString> keptClasses;
    while (kept.next())
        keptClasses << kept.value(0).toString();
    for (const QString &className : std::as_const(m_classes)) {
        if (!keptClasses.contains(className) && count.newClasses.size() < kListedClasses)
            count.newClasses << className;
    }
}

void RosterStage::markRepeatedRows(RosterCount &count)
{
    // Every row of a child twice in the list is refused in one statement.
    m_db.exec(QStringLiteral("UPDATE %1 SET refused = 1 WHERE (%2) IN (SELECT %2 FROM %1 GROUP BY %2 HAVING count(*) > 1)")
                  .arg(kStage, keyColumns()));
    // Then the children are named, each once in the list's order, as many
    // as are listed. A server reads one statement at a time on a
    // connection: each is read to its end before the next runs.
    QSqlQuery children = m_db.prepare(QStringLiteral("SELECT %2, count(*) FROM %1 WHERE refused = 1 GROUP BY %2 ORDER BY min(line)")
                                          .arg(kStage, keyColumns()));
    m_db.exec(children);
    struct Repeated
    {
        QVariant name, sex, birth;
        qint64 times;
    };
    QList<Repeated> repeated;
    while (children.next()) {
        m_refused += children.value(3).toLongLong();
        if (count.refusals.size() + repeated.size() < RosterCount::kListedRefusals)
            repeated << Repeated{children.value(0), children.value(1), children.value(2), children.value(3).toLongLong()};
    }
    children.finish();
    QSqlQuery rows = m_db.prepare(QStringLiteral("SELECT place FROM %1 WHERE %2 ORDER BY line LIMIT 3").arg(kStage, keyIsGiven()));
    for (const Repeated &r : std::as_const(repeated)) {
        rows.bindValue(0, r.name);
        rows.bindValue(1, r.sex);
        rows.bindValue(2, r.birth);
        m_db.exec(rows);
        QStringList places;
        while (rows.next())
            places << placeText(places.isEmpty() ? m_where : QString(), rows.value(0).toLongLong());
        rows.finish();
        const QString child = who(r.name, r.sex, r.birth);
        count.list(r.times == 2 ? QStringLiteral("%1与%2是同一名儿童（%3），表中出现了两次").arg(places.value(0), places.value(1), child)
                   : r.times == 3 ? QStringLiteral("%1、%2、%3是同一名儿童（%4），表中出现了 3 次").arg(places.value(0), places.value(1), places.value(2), child)
                                  : QStringLiteral("%1、%2、%3……是同一名儿童（%4），表中出现了 %5 次")
                                        .arg(places.value(0), places.value(1), places.value(2), child)
                                        .arg(r.times),
                   places.size());
    }
}

void RosterStage::matchKeptChildren(RosterCount &count)
{
    // The kept children of the same name, sex and birth month (kept as
    // 2021-3 or 2021-03), row by row.
    QStringList kept;
    for (int f = 0; f < kRosterFields; ++f)
        kept << (isChildColumn(RosterField(f)) ? QStringLiteral("d.") + s::quoted(columnOf(static_cast<RosterField>(f))) : QStringLiteral("NULL"));
    QStringList given;
    for (int f = 0; f < kRosterFields; ++f)
        given << QStringLiteral("r.") + stageColumn(f);
    // A measure the list gives changes a kept child also where only its day does.
    QStringList redated;
    for (const ListedGroup &g : kListedGroups) {
        redated << QStringLiteral("CASE WHEN %1 AND (c.%2 IS NULL OR c.%2 <> coalesce(r.%3, ?)) THEN 1 ELSE 0 END")
                       .arg(givenIn(g, QStringLiteral("r")), s::measureDayColumns().at(int(g.group)), stageColumn(RosterField::MeasuredOn));
    }
    QSqlQuery candidates = m_db.prepare(
        QStringLiteral("SELECT r.line, r.place, d.%1, %2, %3, %12 FROM %4 r JOIN %5 d "
                       "ON trim(d.%6) = r.%9 AND trim(d.%7) = r.%10 AND (trim(d.%8) = r.%11 OR trim(d.%8) = r.birth_padded) "
                       "LEFT JOIN %13 c ON c.child_id = d.%1 "
                       "WHERE r.refused = 0 ORDER BY r.line, d.%1")
            .arg(s::quoted(s::kId), given.join(QLatin1Char(',')), kept.join(QLatin1Char(',')), kStage, s::quoted(s::kChildren),
                 s::quoted(s::kName), s::quoted(s::kSex), s::quoted(s::kBirth), stageColumn(RosterField::Name))
            .arg(stageColumn(RosterField::Sex), stageColumn(RosterField::Birth), redated.join(QLatin1Char(',')), s::kChildChecks));
    for (int g = 0; g < redated.size(); ++g)
        candidates.bindValue(g, m_measured);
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
            m_ambiguousLines << line;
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
            changed = !isKeyField(f) && isChildColumn(RosterField(f)) && !sameValue(candidates.value(givenAt + f), candidates.value(keptAt + f));
        for (int g = 0; g < int(std::size(kListedGroups)) && !changed; ++g)
            changed = candidates.value(keptAt + kRosterFields + g).toInt() == 1;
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

void RosterStage::stampMeasureDays(const QString &lines)
{
    for (const ListedGroup &g : kListedGroups) {
        const QString day = s::measureDayColumns().at(int(g.group));
        // Each row's own day, else the list's.
        const QString dated = QStringLiteral("SELECT l.child, coalesce(r.%1, ?) AS day FROM %2 l JOIN %3 r ON r.line = l.line WHERE %4")
                                  .arg(stageColumn(RosterField::MeasuredOn), lines, kStage, givenIn(g, QStringLiteral("r")));
        for (const QString &sql : {QStringLiteral("UPDATE %1 SET %2 = (SELECT n.day FROM (%3) n WHERE n.child = %1.child_id) "
                                                  "WHERE child_id IN (SELECT n.child FROM (%3) n)"),
                                   QStringLiteral("INSERT INTO %1 (child_id, %2) SELECT n.child, n.day FROM (%3) n "
                                                  "WHERE n.child NOT IN (SELECT child_id FROM %1)")}) {
            QSqlQuery q = m_db.prepare(sql.arg(s::kChildChecks, day, dated));
            for (int i = 0; i < sql.count(QStringLiteral("%3")); ++i)
                q.bindValue(i, m_measured);
            m_db.exec(q);
        }
    }
}

void RosterStage::write()
{
    Q_ASSERT(m_refused == 0);
    QStringList columns, values, changes;
    for (int f = 0; f < kRosterFields; ++f) {
        if (!isChildColumn(RosterField(f)))
            continue;
        const QString column = s::quoted(columnOf(static_cast<RosterField>(f)));
        columns << column;
        values << stageColumn(f);
        if (!isKeyField(f))
            changes << QStringLiteral("%1 = coalesce(r.%2, %3.%1)").arg(column, stageColumn(f), s::quoted(s::kChildren));
    }
    // A grade made from a weight or height the list changes is cleared for
    // the next run, as when the value is typed in the window.
    const std::pair<QString, RosterField> grades[] = {{s::kWeightGrade, RosterField::Weight}, {s::kHeightGrade, RosterField::Height}};
    for (const auto &[grade, measure] : grades) {
        const QString kept = QStringLiteral("%1.%2").arg(s::quoted(s::kChildren), s::quoted(columnOf(measure)));
        changes << QStringLiteral("%1 = CASE WHEN r.%2 IS NOT NULL AND (%3 IS NULL OR %3 <> r.%2) THEN NULL ELSE %4.%1 END")
                       .arg(s::quoted(grade), stageColumn(measure), kept, s::quoted(s::kChildren));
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
        stampMeasureDays(kNewIds);
        m_db.exec(QStringLiteral("DROP TABLE %1").arg(kNewIds));
    }
    if (m_changed > 0) {
        m_db.exec(QStringLiteral("UPDATE %1 SET %2 FROM (SELECT * FROM %3 JOIN %4 USING (line)) r WHERE %1.%5 = r.child")
                      .arg(s::quoted(s::kChildren), changes.join(QStringLiteral(", ")), kChanges, kStage, s::quoted(s::kId)));
        stampMeasureDays(kChanges);
    }
    m_db.exec(QStringLiteral("DROP TABLE %1").arg(kChanges));
    m_db.exec(QStringLiteral("DROP TABLE %1").arg(kStage));
    m_transaction->commit();
}

} // namespace store
