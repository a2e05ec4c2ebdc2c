#include "rostercolumns.h"
#include "sheetreaders.h"

#include "store/base/error.h"

#include <QHash>
#include <QRegularExpression>

namespace import {

namespace {

// A title as compared: no blanks, brackets or units, half-width, lower case
// ("体重（kg）" → "体重", "视力(左)" → "视力左", "Hb" → "hb").
QString plainTitle(QString title)
{
    for (QChar &c : title) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
    }
    static const QRegularExpression noise(QStringLiteral("[\\s\\x{3000}()\\[\\]【】（）:：*＊/]"));
    title = title.toLower().remove(noise);
    static const QRegularExpression unit(QStringLiteral("(kg|cm|g/?l|公斤|千克|厘米|克/?升)$"));
    return title.remove(unit);
}

const QHash<QString, RosterField> &titles()
{
    using F = RosterField;
    static const QHash<QString, RosterField> known{
        {QStringLiteral("班级"), F::Class},          {QStringLiteral("班"), F::Class},
        {QStringLiteral("班别"), F::Class},          {QStringLiteral("班级名称"), F::Class},
        {QStringLiteral("所在班级"), F::Class},      {QStringLiteral("姓名"), F::Name},
        {QStringLiteral("名字"), F::Name},           {QStringLiteral("幼儿姓名"), F::Name},
        {QStringLiteral("儿童姓名"), F::Name},       {QStringLiteral("学生姓名"), F::Name},
        {QStringLiteral("性别"), F::Sex},            {QStringLiteral("出生年月"), F::Birth},
        {QStringLiteral("出生日期"), F::Birth},      {QStringLiteral("生日"), F::Birth},
        {QStringLiteral("出生年月日"), F::Birth},    {QStringLiteral("出生"), F::Birth},
        {QStringLiteral("体重"), F::Weight},         {QStringLiteral("身高"), F::Height},
        {QStringLiteral("身长"), F::Height},         {QStringLiteral("身高身长"), F::Height},
        {QStringLiteral("血色素"), F::Haemoglobin},  {QStringLiteral("血红蛋白"), F::Haemoglobin},
        {QStringLiteral("hb"), F::Haemoglobin},      {QStringLiteral("hgb"), F::Haemoglobin},
        {QStringLiteral("视力左"), F::VisionLeft},   {QStringLiteral("左眼"), F::VisionLeft},
        {QStringLiteral("左眼视力"), F::VisionLeft}, {QStringLiteral("视力右"), F::VisionRight},
        {QStringLiteral("右眼"), F::VisionRight},    {QStringLiteral("右眼视力"), F::VisionRight},
        {QStringLiteral("测量日期"), F::MeasuredOn}, {QStringLiteral("体检日期"), F::MeasuredOn},
        {QStringLiteral("检查日期"), F::MeasuredOn}, {QStringLiteral("测量时间"), F::MeasuredOn}};
    return known;
}

QString titleAt(const SheetRow &row, int column)
{
    if (column >= row.cells.size() || row.cells.at(column).kind == Cell::Kind::Unreadable)
        return {};
    return withoutInvisible(row.cells.at(column).text).trimmed();
}

QString columnWords(const QStringList &titles, int column)
{
    return QStringLiteral("%1 列“%2”").arg(columnLetters(column), titles.value(column));
}

// The columns of a row taken as the header: the fields its titles name,
// the user's choices first (a choice of no field leaves a column out).
// Where strict is not set, a second column of a field is left out rather
// than refused.
RosterColumns columnsOf(const SheetRow &row, const QList<QPair<int, std::optional<RosterField>>> &chosen, const QString &sheet,
                        bool strict = true)
{
    RosterColumns found;
    found.headerRow = row.number;
    for (int c = 0; c < row.cells.size(); ++c)
        found.titles << titleAt(row, c);
    for (const auto &[column, field] : chosen) {
        if (field) {
            found.column[int(*field)] = column;
            found.chosen[int(*field)] = true;
        }
    }
    for (int c = 0; c < found.titles.size(); ++c) {
        const auto field = fieldOfTitle(found.titles.at(c));
        if (!field || found.chosen[int(*field)]
            || std::any_of(chosen.begin(), chosen.end(), [&](const auto &choice) { return choice.first == c; }))
            continue;
        int &at = found.column[int(*field)];
        if (at >= 0 && !strict)
            continue;
        if (at >= 0) {
            throw ColumnsError(QStringLiteral("%1第 %2 行的表头有两列都是%3：%4 和 %5；请用 --map 或预览中的列选择指定用哪一列")
                                   .arg(sheetWords(sheet))
                                   .arg(row.number)
                                   .arg(store::columnOf(*field), columnWords(found.titles, at), columnWords(found.titles, c)),
                               columnsOf(row, chosen, sheet, false));
        }
        at = c;
    }
    return found;
}

int knownColumns(const RosterColumns &columns)
{
    return int(std::count_if(columns.column.begin(), columns.column.end(), [](int c) { return c >= 0; }));
}

// The row most like a header: the most titles the program knows, else the
// first with two texts or more.
RosterColumns likeliestHeader(const QList<SheetRow> &rows, const QString &sheet)
{
    RosterColumns best;
    for (const SheetRow &row : rows) {
        const RosterColumns columns = columnsOf(row, {}, sheet, false);
        const qsizetype texts = std::count_if(row.cells.begin(), row.cells.end(), [](const Cell &c) { return c.kind == Cell::Kind::Text; });
        if (knownColumns(columns) > knownColumns(best) || (best.titles.isEmpty() && texts >= 2))
            best = columns;
    }
    return best;
}

} // namespace

QString ignoredColumn()
{
    return QStringLiteral("不导入");
}

QStringList fieldNames()
{
    QStringList names;
    for (int f = 0; f < kRosterFields; ++f)
        names << store::columnOf(RosterField(f));
    return names;
}

std::optional<RosterField> fieldOfTitle(const QString &title)
{
    const auto it = titles().constFind(plainTitle(title));
    if (it == titles().constEnd())
        return std::nullopt;
    return *it;
}

RosterColumns findColumns(const QList<SheetRow> &firstRows, const QList<ColumnChoice> &choices, const QString &sheet)
{
    // The user's choices: a field each (or none), by a title of the header.
    QList<QPair<QString, std::optional<RosterField>>> named;
    for (const ColumnChoice &choice : choices) {
        std::optional<RosterField> f;
        if (choice.second.trimmed() != ignoredColumn()) {
            const qsizetype field = fieldNames().indexOf(choice.second.trimmed());
            f = field >= 0 ? std::optional(RosterField(field)) : fieldOfTitle(choice.second);
            if (!f)
                throw store::Error(QStringLiteral("--map %1=%2：没有“%2”这一项（可用：%3、%4）")
                                       .arg(choice.first, choice.second, fieldNames().join(QStringLiteral("、")), ignoredColumn()));
        }
        for (const auto &other : named) {
            if (f && other.second == f)
                throw store::Error(QStringLiteral("--map 把“%1”和“%2”两列都指定为%3").arg(other.first, choice.first, store::columnOf(*f)));
        }
        named << qMakePair(choice.first.trimmed(), f);
    }
    // The header: the first row with the chosen titles and two fields or
    // more (a title line above it names none).
    std::optional<RosterColumns> found;
    for (const SheetRow &row : firstRows) {
        QList<QPair<int, std::optional<RosterField>>> chosen;
        for (const auto &[title, field] : named) {
            QList<int> at;
            for (int c = 0; c < row.cells.size(); ++c) {
                if (titleAt(row, c) == title)
                    at << c;
            }
            // A column may be named by its letters (--map D=姓名) where no title is that.
            for (int c = 0; at.isEmpty() && c < row.cells.size(); ++c) {
                if (columnLetters(c) == title)
                    at << c;
            }
            if (at.size() > 1) {
                QStringList columns;
                for (const int c : std::as_const(at))
                    columns << columnLetters(c);
                throw store::Error(QStringLiteral("%1第 %2 行的表头有 %3 列都是“%4”（%5 列），不知道 --map 指的是哪一列；请用列字母指定，如 --map %6=%7")
                                       .arg(sheetWords(sheet))
                                       .arg(row.number)
                                       .arg(at.size())
                                       .arg(title, columns.join(QStringLiteral("、")), columns.last(),
                                            field ? store::columnOf(*field) : ignoredColumn()));
            }
            if (!at.isEmpty())
                chosen << qMakePair(at.first(), field);
        }
        if (chosen.size() < named.size())
            continue;
        RosterColumns columns = columnsOf(row, chosen, sheet);
        if (knownColumns(columns) >= 2) {
            found = columns;
            break;
        }
    }
    if (!found) {
        if (!named.isEmpty()) {
            QStringList titlesNamed;
            for (const auto &n : named)
                titlesNamed << QStringLiteral("“%1”").arg(n.first);
            throw ColumnsError(QStringLiteral("%1前 %2 行中找不到有%3的表头").arg(sheetWords(sheet)).arg(kHeaderSearchRows).arg(titlesNamed.join(QStringLiteral("、"))),
                               likeliestHeader(firstRows, sheet));
        }
        throw ColumnsError(QStringLiteral("%1前 %2 行中找不到表头（姓名、性别、出生年月等列的标题）").arg(sheetWords(sheet)).arg(kHeaderSearchRows),
                           likeliestHeader(firstRows, sheet));
    }
    QStringList missing;
    for (const RosterField f : {RosterField::Name, RosterField::Sex, RosterField::Birth}) {
        if ((*found)[f] < 0)
            missing << store::columnOf(f);
    }
    if (!missing.isEmpty()) {
        QStringList present;
        for (const QString &t : found->titles)
            if (!t.isEmpty())
                present << t;
        throw ColumnsError(QStringLiteral("%1第 %2 行的表头中没有%3列（有：%4）；请用 --map 列名=%3 或预览中的列选择指定")
                               .arg(sheetWords(sheet))
                               .arg(found->headerRow)
                               .arg(missing.join(QStringLiteral("、")), present.join(QStringLiteral("、"))),
                           *found);
    }
    return *found;
}

} // namespace import
