#include "rosterstage.h"

#include "childids.h"
#include "database.h"
#include "schemacheck.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/base/values.h"

#include <QRegularExpression>

namespace store {

namespace {

namespace s = schema;

// The staging table lives as long as the transaction: the engine drops it
// with a rollback, and write() drops it before the commit.
const QString kStage = QStringLiteral("roster_rows");

// The staging table's column of a field: c0 … c8.
QString stageColumn(int field)
{
    return QStringLiteral("c%1").arg(field);
}

// Name, sex and birth month say which child a row is: a kept child's stay
// as they are kept ("2021-04" is 2021-4).
bool isKeyField(int field)
{
    return field == static_cast<int>(RosterField::Name) || field == static_cast<int>(RosterField::Sex)
           || field == static_cast<int>(RosterField::Birth);
}

bool isNumberField(int field)
{
    return field == static_cast<int>(RosterField::Weight) || field == static_cast<int>(RosterField::Height);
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

QString birthMonthKey(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{4})\\s*-\\s*(\\d{1,2})(\\s*-\\s*\\d{1,2})?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    return QStringLiteral("%1-%2").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
}

RosterStage::RosterStage(Database &db) : m_db(db)
{
    QStringList fields;
    for (const RosterField f : {RosterField::Name, RosterField::Sex, RosterField::Birth})
        fields << columnOf(f);
    requireColumns(db, s::kChildren, QStringList{s::kId} + fields);
    m_transaction = std::make_unique<Transaction>(db);
    QStringList columns{QStringLiteral("line INTEGER PRIMARY KEY"), QStringLiteral("place TEXT")};
    for (int f = 0; f < kRosterFields; ++f)
        columns << stageColumn(f) + (isNumberField(f) ? QStringLiteral(" REAL") : QStringLiteral(" TEXT"));
    columns << QStringLiteral("refused INTEGER NOT NULL DEFAULT 0") << QStringLiteral("match INTEGER")
            << QStringLiteral("changed INTEGER NOT NULL DEFAULT 0");
    db.exec(QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(kStage, columns.join(QStringLiteral(", "))));
    QStringList names{QStringLiteral("line"), QStringLiteral("place")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
    for (int f = 0; f < kRosterFields; ++f) {
        names << stageColumn(f);
        marks << QStringLiteral("?");
    }
    m_insert = std::make_unique<QSqlQuery>(db.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(kStage, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))));
}

RosterStage::~RosterStage() = default;

void RosterStage::add(const RosterRow &row)
{
    m_insert->bindValue(0, ++m_lines);
    m_insert->bindValue(1, row.place);
    for (int f = 0; f < kRosterFields; ++f)
        m_insert->bindValue(2 + f, row.values[f]);
    m_db.exec(*m_insert);
}

void RosterStage::settle(RosterCount &count)
{
    m_db.exec(QStringLiteral("CREATE INDEX roster_rows_child ON %1 (c1, c2, c3)").arg(kStage));
    markRepeatedRows(count);
    matchKeptChildren(count);
    QSqlQuery totals = m_db.prepare(QStringLiteral("SELECT count(*), coalesce(sum(refused), 0), coalesce(sum(changed), 0), "
                                                   "coalesce(sum(CASE WHEN match IS NULL AND refused = 0 THEN 1 ELSE 0 END), 0) FROM %1")
                                        .arg(kStage));
    m_db.exec(totals);
    totals.next();
    const qint64 rows = totals.value(0).toLongLong();
    const qint64 refused = totals.value(1).toLongLong();
    count.refused += refused;
    count.updated += totals.value(2).toLongLong();
    count.added += totals.value(3).toLongLong();
    count.unchanged += rows - refused - totals.value(2).toLongLong() - totals.value(3).toLongLong();
}

void RosterStage::markRepeatedRows(RosterCount &count)
{
    // Every pair once, in the order of the list.
    QSqlQuery pairs = m_db.prepare(QStringLiteral("SELECT a.line, a.place, b.place, a.c1, a.c2, a.c3, b.line FROM %1 a JOIN %1 b "
                                                  "ON b.c1 = a.c1 AND b.c2 = a.c2 AND b.c3 = a.c3 AND b.line > a.line "
                                                  "ORDER BY a.line, b.line")
                                       .arg(kStage));
    m_db.exec(pairs);
    QList<qint64> repeated;
    while (pairs.next()) {
        count.list(QStringLiteral("%1与%2是同一名儿童（%3），表中出现了两次")
                       .arg(pairs.value(1).toString(), pairs.value(2).toString(), who(pairs.value(3), pairs.value(4), pairs.value(5))));
        repeated << pairs.value(0).toLongLong() << pairs.value(6).toLongLong();
    }
    pairs.finish();
    QSqlQuery mark = m_db.prepare(QStringLiteral("UPDATE %1 SET refused = 1 WHERE line = ?").arg(kStage));
    for (const qint64 line : repeated) {
        mark.bindValue(0, line);
        m_db.exec(mark);
    }
}

void RosterStage::matchKeptChildren(RosterCount &count)
{
    // The kept children of the same name and sex, row by row; the birth
    // month is compared here, where a kept "2021-03" is the same as 2021-3.
    QStringList kept;
    for (int f = 0; f < kRosterFields; ++f)
        kept << QStringLiteral("d.") + s::quoted(columnOf(static_cast<RosterField>(f)));
    QStringList given;
    for (int f = 0; f < kRosterFields; ++f)
        given << QStringLiteral("r.") + stageColumn(f);
    QSqlQuery candidates = m_db.prepare(
        QStringLiteral("SELECT r.line, r.place, r.refused, d.%1, %2, %3 FROM %4 r JOIN %5 d "
                       "ON trim(d.%6) = r.c1 AND trim(d.%7) = r.c2 ORDER BY r.line, d.%1")
            .arg(s::quoted(s::kId), given.join(QLatin1Char(',')), kept.join(QLatin1Char(',')), kStage, s::quoted(s::kChildren),
                 s::quoted(s::kName), s::quoted(s::kSex)));
    m_db.exec(candidates);
    struct Match
    {
        qint64 line;
        qint64 child;
        bool changed;
    };
    QList<Match> matches;
    QList<qint64> refused;
    qint64 line = -1;
    QList<qint64> same; // the kept children of this line's birth month
    QString place, child;
    bool changed = false, skip = false;
    const auto close = [&] {
        if (same.size() == 1) {
            matches << Match{line, same.first(), changed};
        } else if (same.size() > 1) {
            QStringList ids;
            for (const qint64 id : same)
                ids << QStringLiteral("编号 %1").arg(id);
            count.list(QStringLiteral("%1（%2）与已有的 %3 名儿童都相符：%4")
                           .arg(place, child)
                           .arg(same.size())
                           .arg(ids.join(QStringLiteral("、"))));
            refused << line;
        }
        same.clear();
        changed = false;
    };
    const int givenAt = 4, keptAt = 4 + kRosterFields;
    while (candidates.next()) {
        const qint64 l = candidates.value(0).toLongLong();
        if (l != line) {
            close();
            line = l;
            place = candidates.value(1).toString();
            skip = candidates.value(2).toInt() != 0;
            child = who(candidates.value(givenAt + 1), candidates.value(givenAt + 2), candidates.value(givenAt + 3));
        }
        if (skip)
            continue;
        const int birth = static_cast<int>(RosterField::Birth);
        if (birthMonthKey(candidates.value(keptAt + birth).toString()) != candidates.value(givenAt + birth).toString())
            continue;
        same << candidates.value(3).toLongLong();
        for (int f = 0; f < kRosterFields; ++f)
            changed = changed || (!isKeyField(f) && !sameValue(candidates.value(givenAt + f), candidates.value(keptAt + f)));
    }
    close();
    candidates.finish();
    QSqlQuery mark = m_db.prepare(QStringLiteral("UPDATE %1 SET match = ?, changed = ? WHERE line = ?").arg(kStage));
    for (const Match &m : matches) {
        mark.bindValue(0, m.child);
        mark.bindValue(1, m.changed ? 1 : 0);
        mark.bindValue(2, m.line);
        m_db.exec(mark);
    }
    QSqlQuery refuse = m_db.prepare(QStringLiteral("UPDATE %1 SET refused = 1 WHERE line = ?").arg(kStage));
    for (const qint64 l : refused) {
        refuse.bindValue(0, l);
        m_db.exec(refuse);
    }
}

void RosterStage::write()
{
    QStringList columns, values, changes;
    for (int f = 0; f < kRosterFields; ++f) {
        const QString column = s::quoted(columnOf(static_cast<RosterField>(f)));
        columns << column;
        values << stageColumn(f);
        if (!isKeyField(f))
            changes << QStringLiteral("%1 = coalesce(r.%2, %3.%1)").arg(column, stageColumn(f), s::quoted(s::kChildren));
    }
    const qint64 first = newChildId(m_db);
    QSqlQuery add = m_db.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) SELECT ? - 1 + row_number() OVER (ORDER BY line), %4 "
                                                "FROM %5 WHERE match IS NULL AND refused = 0 ORDER BY line")
                                     .arg(s::quoted(s::kChildren), s::quoted(s::kId), columns.join(QLatin1Char(',')),
                                          values.join(QLatin1Char(',')), kStage));
    add.bindValue(0, first);
    m_db.exec(add);
    const qint64 added = add.numRowsAffected();
    if (added > 0)
        keepChildId(m_db, first + added - 1);
    m_db.exec(QStringLiteral("UPDATE %1 SET %2 FROM %3 r WHERE r.match = %1.%4 AND r.changed = 1")
                  .arg(s::quoted(s::kChildren), changes.join(QStringLiteral(", ")), kStage, s::quoted(s::kId)));
    m_db.exec(QStringLiteral("DROP TABLE %1").arg(kStage));
    m_transaction->commit();
}

} // namespace store
