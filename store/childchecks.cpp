#include "childchecks.h"

#include "database.h"
#include "district.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "schemacheck.h"
#include "selectedrows.h"

#include <algorithm>

namespace store {

namespace {

bool usable(Database &db)
{
    return usableTable(db, schema::kChildChecks, 4, {QStringLiteral("child_id"), QStringLiteral("decayed_teeth"), QStringLiteral("hearing")});
}

// The columns read of a child's check: the day columns where the table has
// them (an older file opened only for reading has none).
QString readColumns(Database &db)
{
    return QStringLiteral("decayed_teeth, hearing, ") + columnsOrNull(db, schema::kChildChecks, schema::measureDayColumns());
}

ChildCheck checkFrom(const SelectedRows &q, int first)
{
    ChildCheck c;
    if (!q.value(first).isNull())
        c.decayedTeeth = q.value(first).toInt();
    c.hearing = q.value(first + 1).toString();
    for (int g = 0; g < kMeasureGroupCount; ++g) {
        const QDate day = q.day(first + 2 + g);
        if (isMeasureDay(day))
            c.days[size_t(g)] = day;
    }
    return c;
}

// Days are kept in 16 bits, counted from this one.
const qint64 kDayZero = QDate(1999, 12, 31).toJulianDay();

quint16 compactDay(const QDate &day)
{
    return isMeasureDay(day) ? quint16(day.toJulianDay() - kDayZero) : 0;
}

char16_t unitAt(QStringView text, int i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, int i)
{
    return char16_t(uchar(text[i]));
}

// yyyy-MM-dd read digit by digit, as a report reads millions; null where
// the text is of another form.
template<typename Text> QDate fixedFormDay(Text text)
{
    const auto digits = [&text](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = unitAt(text, i);
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    if (text.size() == 10 && unitAt(text, 4) == u'-' && unitAt(text, 7) == u'-') {
        const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
        if (year >= 0 && month >= 0 && day >= 0)
            return QDate(year, month, day);
    }
    return {};
}

QDate dayOf(quint16 compact)
{
    return compact == 0 ? QDate() : QDate::fromJulianDay(kDayZero + compact);
}

} // namespace

QString measureGroupName(MeasureGroup group)
{
    static const std::array<QString, kMeasureGroupCount> names{QStringLiteral("体重身高"), QStringLiteral("血色素"), QStringLiteral("视力"),
                                                             QStringLiteral("龋齿"), QStringLiteral("听力")};
    return names[size_t(group)];
}

std::optional<MeasureGroup> measureGroupOf(const QString &column)
{
    namespace s = schema;
    if (column == s::kWeight || column == s::kHeight)
        return MeasureGroup::Growth;
    if (column == s::kHaemoglobin)
        return MeasureGroup::Haemoglobin;
    if (column == s::kVisionLeft || column == s::kVisionRight)
        return MeasureGroup::Vision;
    return std::nullopt;
}


// Read without the general date parser; anything but yyyy-MM-dd is read as
// an ISO date, or is no day.
QDate keptDay(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString text = value.toString();
    const QDate day = fixedFormDay(QStringView(text));
    return day.isValid() ? day : QDate::fromString(text, Qt::ISODate);
}

QDate keptDay(QByteArrayView utf8)
{
    const QDate day = fixedFormDay(utf8);
    return day.isValid() ? day : QDate::fromString(QString::fromUtf8(utf8), Qt::ISODate);
}

QVariant dayValue(const QDate &day)
{
    return day.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(day.toString(Qt::ISODate));
}

bool isMeasureDay(const QDate &day)
{
    // By the day's number alone: a report asks of millions.
    return day.isValid() && day.toJulianDay() > kDayZero && day.toJulianDay() - kDayZero <= 0xFFFF;
}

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
    for (size_t g = 0; g < check.days.size(); ++g)
        check.days[g] = dayOf(it->days[g]);
    return check;
}

ChildChecks::Entry ChildChecks::entryOf(qint64 childId, const ChildCheck &check)
{
    Entry entry{childId, qint8(check.decayedTeeth ? *check.decayedTeeth : -1),
                qint8(check.hearing == kHearingPassed ? 1 : check.hearing == kHearingFailed ? 2 : 0), {}};
    for (size_t g = 0; g < check.days.size(); ++g)
        entry.days[g] = compactDay(check.days[g]);
    return entry;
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

ChildChecksReader::ChildChecksReader(Database &db) : m_db(db)
{
    if (usable(db))
        m_select = QStringLiteral("SELECT child_id, %1 FROM %2 WHERE %3 ORDER BY child_id")
                       .arg(readColumns(db), schema::kChildChecks, childRowsOfSpan(db, schema::kChildChecks));
}

ChildChecks ChildChecksReader::read(const ChildSpan &span) const
{
    ChildChecks checks;
    if (m_select.isEmpty())
        return checks;
    // In 编号 order, each appended: one pass, no search.
    SelectedRows q(m_db, m_select, {span.first, span.last}, span.isNarrow());
    while (q.next()) {
        const ChildCheck c = checkFrom(q, 1);
        if (c.isEmpty())
            continue;
        checks.m_entries.push_back(ChildChecks::entryOf(q.value(0).toLongLong(), c));
    }
    return checks;
}

ChildChecks readChildChecks(Database &db, const ChildSpan &span)
{
    return ChildChecksReader(db).read(span);
}

ChildCheck childCheckOf(Database &db, qint64 childId)
{
    if (!usable(db))
        return {};
    SelectedRows q(db,
                   QStringLiteral("SELECT %1 FROM %2 WHERE child_id = ? AND %3")
                       .arg(readColumns(db), schema::kChildChecks, rowsOfTheChildsKindergarten(db, schema::kChildChecks)),
                   {childId}, true);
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

ChildCheck saveChildCheck(Database &db, qint64 childId, const ChildCheck &check, std::optional<MeasureGroup> typed, const QDate &day)
{
    if (check.decayedTeeth && (*check.decayedTeeth < 0 || *check.decayedTeeth > kMostTeeth))
        throw Error(QStringLiteral("龋齿数 %1 不是 0～%2 的整数").arg(*check.decayedTeeth).arg(kMostTeeth));
    readHearing(check.hearing);
    Transaction transaction(db);
    if (!db.hasTable(schema::kChildChecks))
        db.exec(schema::createChildChecks(db.columnTypes()));
    const QStringList days = schema::measureDayColumns();
    QSqlQuery q = db.prepare(db.upsertStatement(schema::kChildChecks, {QStringLiteral("child_id"), QStringLiteral("decayed_teeth"),
                                                                       QStringLiteral("hearing"), days.at(int(MeasureGroup::Teeth)),
                                                                       days.at(int(MeasureGroup::Hearing))}));
    // The day of a value cleared goes with it; a value not typed now keeps its own.
    ChildCheck saved = check;
    const auto date = [&](MeasureGroup group, bool has) {
        QDate &kept = saved.days[size_t(group)];
        kept = !has ? QDate() : typed == group ? day : kept;
        return dayValue(kept);
    };
    q.bindValue(0, childId);
    q.bindValue(1, check.decayedTeeth ? QVariant(*check.decayedTeeth) : QVariant(QMetaType(QMetaType::Int)));
    q.bindValue(2, check.hearing.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(check.hearing));
    q.bindValue(3, date(MeasureGroup::Teeth, bool(check.decayedTeeth)));
    q.bindValue(4, date(MeasureGroup::Hearing, !check.hearing.isEmpty()));
    db.exec(q);
    // A row that keeps nothing goes.
    if (!check.decayedTeeth && check.hearing.isEmpty()) {
        QSqlQuery empty = db.prepare(QStringLiteral("DELETE FROM %1 WHERE child_id = ? AND decayed_teeth IS NULL AND hearing IS NULL AND %2 IS NULL")
                                         .arg(schema::kChildChecks, days.join(QStringLiteral(" IS NULL AND "))));
        empty.bindValue(0, childId);
        db.exec(empty);
    }
    transaction.commit();
    return saved;
}

void stampMeasureDays(Database &db, qint64 childId, const QList<MeasureGroup> &groups, const QDate &day)
{
    if (groups.isEmpty())
        return;
    if (!isMeasureDay(day))
        throw Error(QStringLiteral("测量日期“%1”不在 2000 年到 2178 年之间").arg(day.toString(Qt::ISODate)));
    QStringList columns{QStringLiteral("child_id")};
    for (MeasureGroup group : groups)
        columns << schema::measureDayColumns().at(int(group));
    QSqlQuery q = db.prepare(db.upsertStatement(schema::kChildChecks, columns));
    q.bindValue(0, childId);
    for (int i = 1; i < columns.size(); ++i)
        q.bindValue(i, day.toString(Qt::ISODate));
    db.exec(q);
}

} // namespace store
