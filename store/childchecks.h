#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>
#include <vector>

namespace store {

class Database;

// What a kindergarten's check-up records beyond the children table: the
// number of decayed teeth and the hearing screening, per child (编号).
struct ChildCheck
{
    std::optional<int> decayedTeeth; // 0 to 20 (a child's milk teeth)
    QString hearing; // empty (not screened), 通过 or 未通过
    bool isEmpty() const { return !decayedTeeth && hearing.isEmpty(); }
};
inline const QString kHearingPassed = QStringLiteral("通过");
inline const QString kHearingFailed = QStringLiteral("未通过");
inline constexpr int kMostTeeth = 20;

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
    friend ChildChecks readChildChecks(Database &db);
    struct Entry
    {
        qint64 id;
        qint8 teeth; // -1: not checked
        qint8 hearing; // 0 not screened, 1 passed, 2 failed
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

// Every child's, in one pass (none in an older file opened for reading).
ChildChecks readChildChecks(Database &db);
ChildCheck childCheckOf(Database &db, qint64 childId);

// The check as typed: teeth a whole number from 0 to 20 (full-width digits
// too), hearing 通过 or 未通过 (also 未通过 written 不通过), empty for not
// done; throws with the reason otherwise.
std::optional<int> readDecayedTeeth(const QString &text);
QString readHearing(const QString &text);

// Saves one child's check (an empty one removes it) in its own transaction.
void saveChildCheck(Database &db, qint64 childId, const ChildCheck &check);

} // namespace store
