#include "rosterimport.h"
#include "rostervalues.h"
#include "sheetreaders.h"

#include "store/base/error.h"

#include <QDir>

namespace import {

namespace {

using store::RosterRow;

// A row of the list as a child's values, or why it cannot be one; a row
// that names no child and gives no measure (a total, a note) is no row.
class RowReader
{
public:
    RowReader(const RosterOutcome &outcome, const QVariant &className, const QDate &today)
        : m_outcome(outcome), m_className(className), m_today(today)
    {
    }

    enum class Result { Child, Refused, None };
    Result read(const SheetRow &sheetRow, RosterRow &row, QString &why, QString &caution) const
    {
        const RosterColumns &columns = m_outcome.columns;
        row = RosterRow{sheetRow.number, {}};
        QStringList problems, cautions;
        std::array<bool, kRosterFields> unread{};
        for (int f = 0; f < kRosterFields; ++f) {
            const int c = columns.column[f];
            if (c < 0 || c >= sheetRow.cells.size())
                continue;
            const ValueRead value = readValue(RosterField(f), sheetRow.cells.at(c), columns.chosen[f], m_today);
            unread[f] = !value.problem.isEmpty();
            // The words are made only for a value that has something to say.
            const auto column = [&] { return QStringLiteral("%1 列“%2”").arg(columnLetters(c), shownVisibly(columns.titles.value(c))); };
            if (unread[f])
                problems << QStringLiteral("%1：%2").arg(column(), value.problem);
            else
                row.values[f] = value.value;
            if (!value.caution.isEmpty())
                cautions << QStringLiteral("%1：%2").arg(column(), value.caution);
        }
        const auto place = [&] { return store::placeText(sheetWords(m_outcome.sheet), row.row); };
        caution = cautions.isEmpty() ? QString() : QStringLiteral("%1：%2").arg(place(), cautions.join(QStringLiteral("；")));
        const bool identified = !row[RosterField::Name].isNull() || !row[RosterField::Sex].isNull() || !row[RosterField::Birth].isNull();
        const bool measured = std::any_of(row.values.begin() + int(RosterField::VisionLeft), row.values.begin() + int(RosterField::MeasuredOn),
                                          [](const QVariant &v) { return !v.isNull(); });
        if (!identified && !measured && problems.isEmpty())
            return Result::None;
        if (row[RosterField::Class].isNull())
            row[RosterField::Class] = m_className;
        QStringList missing;
        for (const RosterField f : {RosterField::Name, RosterField::Sex, RosterField::Birth}) {
            if (row[f].isNull() && !unread[int(f)])
                missing << store::columnOf(f);
        }
        if (!missing.isEmpty())
            problems << QStringLiteral("没有%1").arg(missing.join(QStringLiteral("、")));
        if (problems.isEmpty())
            return Result::Child;
        why = QStringLiteral("%1：%2").arg(place(), problems.join(QStringLiteral("；")));
        return Result::Refused;
    }

private:
    const RosterOutcome &m_outcome;
    QVariant m_className; // for rows without one
    QDate m_today;
};

} // namespace

RosterOutcome importRoster(store::Database &db, const QString &path, const RosterOptions &options, bool write)
{
    const std::unique_ptr<SheetReader> sheet = openSheet(path, options.sheet);
    RosterOutcome outcome;
    outcome.sheet = sheet->sheetName();
    QList<SheetRow> first;
    for (SheetRow row; first.size() < kHeaderSearchRows && sheet->next(row);)
        first << row;
    if (first.isEmpty())
        throw store::Error(outcome.sheet.isEmpty() ? QStringLiteral("%1 里没有任何内容").arg(QDir::toNativeSeparators(path))
                                                   : QStringLiteral("%1的%2里没有任何内容").arg(QDir::toNativeSeparators(path), sheetWords(outcome.sheet)));
    outcome.columns = findColumns(first, options.choices, outcome.sheet);
    // The cells right of the last column read are no concern of the import.
    sheet->keepColumns(*std::max_element(outcome.columns.column.begin(), outcome.columns.column.end()) + 1);

    // The class given for rows without one, read as a class cell is.
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    const ValueRead className = readValue(RosterField::Class, Cell{Cell::Kind::Text, options.className, 0, {}}, true, today);
    if (!className.problem.isEmpty())
        throw store::Error(QStringLiteral("班级“%1”%2").arg(options.className.simplified(), className.problem));
    store::RosterStage stage(db, sheetWords(outcome.sheet), today);
    const RowReader reader(outcome, className.value, today);
    RosterRow child;
    QString why, caution;
    const auto take = [&](const SheetRow &row) {
        if (row.number <= outcome.columns.headerRow)
            return;
        switch (reader.read(row, child, why, caution)) {
        case RowReader::Result::Child:
            stage.add(child);
            if (!caution.isEmpty() && outcome.cautioned++ < store::RosterCount::kListedRefusals)
                outcome.cautions << caution;
            break;
        case RowReader::Result::Refused:
            outcome.refuse(why);
            break;
        case RowReader::Result::None:
            break;
        }
    };
    for (const SheetRow &row : first)
        take(row);
    for (SheetRow row; sheet->next(row);)
        take(row);
    stage.settle(outcome);
    if (write && outcome.refused == 0) {
        stage.write();
        outcome.written = true;
    }
    return outcome;
}

QString columnsText(const RosterOutcome &outcome, const QString &className)
{
    const RosterColumns &columns = outcome.columns;
    QList<QPair<int, int>> read; // column, field, in the file's order
    for (int f = 0; f < kRosterFields; ++f) {
        if (columns.column[f] >= 0)
            read << qMakePair(columns.column[f], f);
    }
    std::sort(read.begin(), read.end());
    QStringList texts;
    for (const auto &[c, f] : read)
        texts << QStringLiteral("%1 列“%2”→%3").arg(columnLetters(c), columns.titles.value(c), store::columnOf(RosterField(f)));
    QString text = QStringLiteral("%1第 %2 行是表头；读取 %3").arg(sheetWords(outcome.sheet)).arg(columns.headerRow).arg(texts.join(QStringLiteral("，")));
    if (!className.isEmpty())
        text += columns[RosterField::Class] >= 0 ? QStringLiteral("；班级为空的行为%1").arg(className)
                                                 : QStringLiteral("；班级都是%1").arg(className);
    return text;
}

QString countsText(const store::RosterCount &count)
{
    return QStringLiteral("新儿童 %1 名，更新 %2 名，不变 %3 名，不能导入 %4 行")
        .arg(count.added)
        .arg(count.updated)
        .arg(count.unchanged)
        .arg(count.refused);
}

QString newClassesText(const store::RosterCount &count)
{
    return count.newClasses.isEmpty() ? QString() : QStringLiteral("新班级：%1").arg(count.newClasses.join(QStringLiteral("、")));
}

QStringList refusalsText(const store::RosterCount &count)
{
    QStringList lines = count.refusals;
    if (count.refused > count.namedRows)
        lines << QStringLiteral("……另有 %1 行").arg(count.refused - count.namedRows);
    return lines;
}

QStringList cautionsText(const RosterOutcome &outcome)
{
    QStringList lines = outcome.cautions;
    if (outcome.cautioned > lines.size())
        lines << QStringLiteral("……另有 %1 行").arg(outcome.cautioned - lines.size());
    return lines;
}

QStringList additionsText(const store::RosterCount &count)
{
    QStringList lines = count.additions;
    if (count.added > lines.size())
        lines << QStringLiteral("……另有 %1 名").arg(count.added - lines.size());
    return lines;
}

} // namespace import
