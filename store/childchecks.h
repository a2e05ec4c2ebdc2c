#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <vector>

namespace store {

class Database;

// The measures taken together on one day: a check-up weighs and measures a
// child; the blood test, the eye chart, the dentist and the hearing
// screening may each come on a day of their own.
enum class MeasureGroup { Growth, Haemoglobin, Vision, Teeth, Hearing };
inline constexpr int kMeasureGroupCount = 5;
inline constexpr std::array<MeasureGroup, kMeasureGroupCount> kMeasureGroups{
    MeasureGroup::Growth, MeasureGroup::Haemoglobin, MeasureGroup::Vision, MeasureGroup::Teeth, MeasureGroup::Hearing};
// 体重身高, 血色素, 视力, 龋齿, 听力.
QString measureGroupName(MeasureGroup group);
// The group a children column's value belongs to: none for a column that is
// no measure.
std::optional<MeasureGroup> measureGroupOf(const QString &column);
// Per group, the day it was last taken; null where it is not known (typed
// before days were kept: it counts as taken now).
using MeasureDays = std::array<QDate, kMeasureGroupCount>;
// Whether a day can be kept: from 2000 to 2178.
bool isMeasureDay(const QDate &day);
// A measure's day as the tables keep it (yyyy-MM-dd, NULL for none), read
// and written: a report reads five for each of a million children.
QDate keptDay(const QVariant &value);
QDate keptDay(QByteArrayView utf8);
QVariant dayValue(const QDate &day);

// What a kindergarten's check-up records beyond the children table: the
// number of decayed teeth and the hearing screening, per child (编号), and
// the day each group of its measures was taken.
struct ChildCheck
{
    std::optional<int> decayedTeeth; // 0 to 20 (a child's milk teeth)
    QString hearing; // empty (not screened), 通过 or 未通过
    MeasureDays days{};
    const QDate &day(MeasureGroup group) const { return days[size_t(group)]; }
    bool isEmpty() const
    {
        return !decayedTeeth && hearing.isEmpty() && std::all_of(days.begin(), days.end(), [](const QDate &d) { return d.isNull(); });
    }
};
inline const QString kHearingPassed = QStringLiteral("通过");
inline const QString kHearingFailed = QStringLiteral("未通过");
inline constexpr int kMostTeeth = 20;

// The children whose 编号 is from first to last: what is kept of each child
// beside its row is read a span of them at a time by a walk in 编号 order,
// so that what it holds does not grow with the children.
struct ChildSpan
{
    qint64 first = std::numeric_limits<qint64>::min();
    qint64 last = std::numeric_limits<qint64>::max();
    bool holds(qint64 id) const { return id >= first && id <= last; }
    // Whether it is a walk's span, whose children's rows are few enough to
    // read at once.
    bool isNarrow() const { return last >= first && quint64(last) - quint64(first) < kNarrowIds; }
    static constexpr quint64 kNarrowIds = 65536;
};

// Every child's check, by 编号: a few bytes each, as a district has a
// million children.
class ChildChecks
{
public:
    // None where the child has no check kept.
    std::optional<ChildCheck> of(qint64 childId) const;
    // Sets (an empty check removes) a child's check.
    void set(qint64 childId, const ChildCheck &check);
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

private:
    friend class ChildChecksReader;
    struct Entry
    {
        qint64 id;
        qint8 teeth; // -1: not checked
        qint8 hearing; // 0 not screened, 1 passed, 2 failed
        std::array<quint16, kMeasureGroupCount> days; // from 1999-12-31; 0 not known
    };
    static Entry entryOf(qint64 childId, const ChildCheck &check);
    std::vector<Entry>::const_iterator find(qint64 childId) const;
    std::vector<Entry> m_entries; // by id
    // Where the last child was looked for: a report asks in 编号 order, and
    // then the next child is at or just after it. Only a hint (a copy starts
    // anew), kept safe for reports that read on several threads at once.
    struct Hint
    {
        std::atomic<size_t> at{0};
        Hint() = default;
        Hint(const Hint &) {}
        Hint &operator=(const Hint &) { return *this; }
    };
    mutable Hint m_hint;
};

// Reads the checks of spans of children, each in one pass (none in an older
// file opened for reading): the statement is worked out once (the columns
// the file has, whose rows the one logged in sees), then run for each span.
class ChildChecksReader
{
public:
    explicit ChildChecksReader(Database &db);
    ChildChecks read(const ChildSpan &span = {}) const;

private:
    Database &m_db;
    QString m_select; // empty: nothing to read
};

// Every child's check, or those of a span.
ChildChecks readChildChecks(Database &db, const ChildSpan &span = {});
ChildCheck childCheckOf(Database &db, qint64 childId);

// The check as typed: teeth a whole number from 0 to 20 (full-width digits
// too), hearing 通过 or 未通过 (also 未通过 written 不通过), empty for not
// done; throws with the reason otherwise.
std::optional<int> readDecayedTeeth(const QString &text);
QString readHearing(const QString &text);

// Saves one child's teeth and hearing, in its own transaction, with the day
// of the one typed (a value cleared clears its day); the other days stay.
// Returns the check as saved, its teeth's and hearing's days as kept.
ChildCheck saveChildCheck(Database &db, qint64 childId, const ChildCheck &check, std::optional<MeasureGroup> typed = std::nullopt,
                    const QDate &day = {});
// Sets the day of groups of a child's measures, within the caller's
// transaction (a group's value typed, or imported, on that day); throws for
// a day that cannot be kept.
void stampMeasureDays(Database &db, qint64 childId, const QList<MeasureGroup> &groups, const QDate &day);

} // namespace store
