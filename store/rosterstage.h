#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QSet>
#include <QVariant>

#include <array>
#include <memory>

namespace store {

class Database;
class RowWriter;
class Transaction;

// The columns a class list brings in, as the children table names them,
// and the day the row's measures were taken (测量日期, yyyy-MM-dd), which
// dates them rather than being kept as a column.
enum class RosterField { Class, Name, Sex, Birth, VisionLeft, VisionRight, Weight, Height, Haemoglobin, MeasuredOn };
inline constexpr int kRosterFields = 10;
// The children table's column of a field (班级, 姓名 …); 测量日期 for the day.
const QString &columnOf(RosterField field);
// Whether the field is a column of the children table.
inline bool isChildColumn(RosterField field)
{
    return field != RosterField::MeasuredOn;
}

// One child of a class list as read from its file: the values given, in the
// children table's forms (class, name, sex 男/女, birth month "2021-3",
// vision and haemoglobin as texts, weight and height as numbers); a null
// value where the file gives none, which leaves a kept child's value as it is.
struct RosterRow
{
    qint64 row = 0; // its row in the file, for messages
    std::array<QVariant, kRosterFields> values;
    QVariant &operator[](RosterField f) { return values[static_cast<int>(f)]; }
    const QVariant &operator[](RosterField f) const { return values[static_cast<int>(f)]; }
};

// Where a row stands in its file, for messages: where begins it
// ("工作表“一班”第 3 行", "第 3 行").
QString placeText(const QString &where, qint64 row);

// What bringing a class list in does, or would do.
struct RosterCount
{
    qint64 added = 0;     // new children
    qint64 updated = 0;   // kept children with a value changed
    qint64 unchanged = 0; // kept children the list changes nothing of
    qint64 refused = 0;   // rows that cannot be brought in
    // Why, row by row, up to kListedRefusals of them.
    QStringList refusals;
    static constexpr int kListedRefusals = 200;
    // The new children, as many, each with the kept children of its class
    // it may be instead (the same name; or the same birth month and a name
    // one character apart), for the user to correct the list rather than
    // add a child twice.
    QStringList additions;
    // The classes of the list that no kept child is in, in the list's order.
    QStringList newClasses;
    // The refused rows that the listed reasons name.
    qint64 namedRows = 0;
    // A refused row, and why.
    void refuse(const QString &why);
    // Why, naming rows counted elsewhere.
    void list(const QString &why, qint64 rows = 1);
};

// A class list on its way into the children table, all in one transaction:
// rows are added as they are read, then matched to the children kept (the
// same name, sex and birth month is the same child, whatever the class),
// then written, or dropped with nothing changed.
class RosterStage
{
public:
    // Begins the transaction; throws where the database cannot be written.
    // where begins the messages' places ("工作表“一班”" in "工作表“一班”第 3 行");
    // measured is the day the list's measures were taken, kept with them
    // where a row gives no day of its own.
    RosterStage(Database &db, const QString &where, const QDate &measured);
    ~RosterStage(); // rolls back unless written
    RosterStage(const RosterStage &) = delete;
    RosterStage &operator=(const RosterStage &) = delete;

    // A row with name, sex and birth month given.
    void add(const RosterRow &row);
    // Matches the rows and counts into count: a row twice in the list and a
    // row that two kept children match are refused, naming both.
    void settle(RosterCount &count);
    // Adds the new children (each a new 编号), changes the given values of
    // the kept ones, and commits. Only after settle, and only with nothing
    // refused.
    void write();

private:
    void markRepeatedRows(RosterCount &count);
    void matchKeptChildren(RosterCount &count);
    void refuseNewWithoutClass(RosterCount &count);
    void listAdditions(RosterCount &count);
    void listNewClasses(RosterCount &count);
    // Dates the measures the list gives of the children of a table of lines
    // and children (the new ones, the kept ones changed).
    void stampMeasureDays(const QString &lines);
    // Whether the line is a kept child's (or two kept children's), or a new
    // child refused for want of a class.
    bool isKeptLine(qint64 line) const;
    bool isUnclassedLine(qint64 line) const;

    Database &m_db;
    QString m_where;
    QString m_measured; // yyyy-MM-dd
    std::unique_ptr<Transaction> m_transaction;
    std::unique_ptr<RowWriter> m_insert;
    qint64 m_lines = 0;
    QList<qint64> m_matchedLines;   // in order
    QList<qint64> m_ambiguousLines; // lines two kept children match, in order
    QList<qint64> m_unclassedLines; // new children without a class, in order
    qint64 m_changed = 0;
    // The classes of the rows added, in the order they came, and whether a
    // row came without one.
    QStringList m_classes;
    QSet<QString> m_seenClasses;
    bool m_someWithoutClass = false;
    qint64 m_refused = 0; // rows twice in the list, rows two kept children match
};

} // namespace store
