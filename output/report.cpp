#include "report.h"
#include "listing.h"

#include "store/base/error.h"
#include "store/base/values.h"
#include "store/base/files.h"
#include "store/base/schema.h"
#include "workbook.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace output {

namespace ev = evaluation;

namespace {

// A measure as a number where its text is one (血色素 and the eyes are texts
// in the table), else as it stands.
Cell measureCell(const QVariant &value, int decimals = -1)
{
    if (store::isBlank(value))
        return {};
    if (const auto number = store::numberOf(value))
        return {*number, decimals};
    return {value.toString(), -1};
}

Cell countCell(int count)
{
    return {count, -1};
}

Cell rateCell(int count, int denominator)
{
    const auto value = ev::rate(count, denominator);
    return value ? Cell{*value, 1} : Cell{};
}

} // namespace

QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

QString Cell::text() const
{
    if (isNumber() && decimals >= 0)
        return QString::number(value.toDouble(), 'f', decimals);
    return store::displayText(value);
}

bool Cell::isNumber() const
{
    return !value.isNull() && value.typeId() != QMetaType::QString;
}

namespace {

// Whether the class table counts a finding's serious ones in a column of their own.
bool hasSeriousColumn(int finding)
{
    return ev::findingKind(finding).serious != ev::Degree::None;
}

} // namespace

const QStringList &statisticsTitles()
{
    static const QStringList titles = [] {
        QStringList t{QStringLiteral("班级"), QStringLiteral("在册人数"), QStringLiteral("体检人数"), QStringLiteral("体检率")};
        for (int f = 0; f < ev::kFindingCount; ++f) {
            const ev::FindingKind &kind = ev::findingKind(f);
            if (!kind.testedTitle.isEmpty())
                t << kind.testedTitle;
            t << kind.countTitle << kind.rateTitle;
        }
        return t;
    }();
    return titles;
}

const QStringList &followUpTitles()
{
    static const QStringList titles =
        QStringLiteral("编号,班级,姓名,性别,出生年月,月龄,体重,身高,BMI,血色素,视力左,视力右,结果,与上次相比,龋齿数,听力").split(QLatin1Char(','));
    return titles;
}

CellRow statisticsRow(const ev::ClassCounts &counts)
{
    CellRow row{{counts.name, -1}, countCell(counts.enrolled), countCell(counts.examined),
                rateCell(counts.examined, counts.enrolled)};
    for (int f = 0; f < ev::kFindingCount; ++f) {
        const size_t i = size_t(f);
        // Haemoglobin, vision, teeth and hearing have their own denominators
        // (the children checked for them) before them.
        if (!ev::findingKind(f).testedTitle.isEmpty())
            row << countCell(counts.tested[i]);
        row << countCell(counts.found[i]) << rateCell(counts.found[i], counts.tested[i]);
    }
    return row;
}

QStringList followUpTitles(bool withKindergarten)
{
    return withKindergarten ? QStringList{ev::kKindergartenTitle} + followUpTitles() : followUpTitles();
}

CellRow followUpRow(const ev::FollowUp &child, bool withKindergarten)
{
    return withKindergarten ? CellRow{{child.kindergarten, -1}} + followUpRow(child) : followUpRow(child);
}

QStringList classTableTitles(const ev::HealthReport &report)
{
    QStringList titles = classTableTitles();
    titles[0] = report.groupTitle;
    return titles;
}

const QStringList &classTableTitles()
{
    static const QStringList titles = [] {
        QStringList t = statisticsTitles();
        for (int f = 0; f < ev::kFindingCount; ++f) {
            if (hasSeriousColumn(f))
                t << ev::seriousTitle(f);
        }
        return t;
    }();
    return titles;
}

CellRow classTableRow(const ev::ClassCounts &counts)
{
    CellRow row = statisticsRow(counts);
    for (int f = 0; f < ev::kFindingCount; ++f) {
        if (hasSeriousColumn(f))
            row << countCell(counts.serious[size_t(f)]);
    }
    return row;
}

QList<CellRow> countRows(const ev::HealthReport &report, CellRow (*row)(const ev::ClassCounts &))
{
    QList<CellRow> rows;
    for (const ev::ClassCounts &counts : report.classes)
        rows << row(counts);
    return rows << row(report.total);
}

CellRow followUpRow(const ev::FollowUp &child)
{
    const ev::Classification &r = child.result;
    return {{child.id, -1},
            {child.className, -1},
            {child.name, -1},
            {child.sex, -1},
            {child.birth, -1},
            r.months >= 0 ? countCell(r.months) : Cell{},
            measureCell(child.weight),
            measureCell(child.height),
            r.bmi ? Cell{*r.bmi, 2} : Cell{},
            measureCell(child.haemoglobin),
            measureCell(child.visionLeft, 1),
            measureCell(child.visionRight, 1),
            {r.resultText(), -1},
            {child.sinceLast, -1},
            child.check.decayedTeeth ? countCell(*child.check.decayedTeeth) : Cell{},
            {child.check.hearing, -1}};
}

const QStringList &historyTitles()
{
    static const QStringList titles =
        QStringLiteral("日期,班级,姓名,月龄,体重,身高,BMI,血色素,视力左,视力右,龋齿数,听力,体重评价,身高评价,结果").split(QLatin1Char(','));
    return titles;
}

CellRow historyRow(const store::Checkup &c)
{
    // The values as they were kept; what the report would not read is
    // named in 结果 and makes no BMI.
    const ev::Measure weight = ev::readMeasure(c.weight, store::schema::kWeight),
                      height = ev::readMeasure(c.height, store::schema::kHeight);
    QStringList result{c.findings};
    for (const ev::Measure &m : {weight, height, ev::readMeasure(c.haemoglobin, store::schema::kHaemoglobin),
                                 ev::readMeasure(c.visionLeft, store::schema::kVisionLeft),
                                 ev::readMeasure(c.visionRight, store::schema::kVisionRight)}) {
        if (!m.fault.isEmpty() && !c.findings.contains(m.fault))
            result << m.fault;
    }
    result.removeAll(QString());
    return {{c.date, -1},
            {c.className, -1},
            {c.name, -1},
            c.months >= 0 ? countCell(c.months) : Cell{},
            measureCell(c.weight),
            measureCell(c.height),
            weight.value && height.value ? Cell{ev::shownBodyMassIndex(*weight.value, *height.value), 2} : Cell{},
            measureCell(c.haemoglobin),
            measureCell(c.visionLeft, 1),
            measureCell(c.visionRight, 1),
            c.check.decayedTeeth ? countCell(*c.check.decayedTeeth) : Cell{},
            {c.check.hearing, -1},
            {store::displayText(c.weightGrade), -1},
            {store::displayText(c.heightGrade), -1},
            {result.join(QStringLiteral("；")), -1}};
}

QString reportTitle(const ev::HealthReport &report)
{
    return QStringLiteral("儿童健康检查统计（截止日期 %1，生长标准 %2，消瘦、超重、肥胖按%3）")
        .arg(report.cutoff, report.standard, store::wastingIndexName(report.index));
}

QStringList thresholdLines(const ev::HealthReport &report)
{
    const bool byHeight = report.index == store::WastingIndex::WeightForHeight;
    const QString index = byHeight ? QStringLiteral("身高别体重（2 岁以下为身长别体重）") : QStringLiteral("年龄别 BMI");
    QStringList lines{QStringLiteral("低体重、生长迟缓：体重、身高低于同性别同月龄 −2SD，低于 −3SD 为重度，其余为中度；消瘦：%1低于 −2SD，"
                                     "同样分度；超重：%1高于 +1SD、不高于 +2SD；肥胖：%1高于 +2SD。恰在线上的值既不算低于、也不算高于该线。"
                                     "%2（%3）")
                          .arg(index,
                               byHeight ? QStringLiteral("公布的整厘米之间的界值为插值，保留两位小数")
                                        : QStringLiteral("BMI 取两位小数，按所显示的值比较；公布的月龄之间各月的界值为插值，保留两位小数"),
                               report.standard),
                      QStringLiteral("不可信的值不评价、不统计，请复测：年龄别体重 Z 值低于 −6 或高于 +5，年龄别身高 Z 值超出 ±6，%1 Z 值超出 ±5"
                                     "（世界卫生组织 WHO Anthro 软件手册的判定界限；±3SD 以外按 ±2SD 与 ±3SD 两线之距外推）")
                          .arg(index)};
    for (const store::Threshold &t : report.thresholds) {
        namespace sc = store::schema;
        const QString rule = t.measure == sc::kVisionGapThreshold         ? QStringLiteral("%1 %2及以上为视力低常")
                             : t.measure == sc::kVisionThreshold          ? QStringLiteral("任一眼低于 %1（%2）为视力低常")
                             : t.measure == sc::kModerateAnaemiaThreshold ? QStringLiteral("低于 %1 %2 为中度贫血，其上为轻度")
                             : t.measure == sc::kSevereAnaemiaThreshold   ? QStringLiteral("低于 %1 %2 为重度贫血")
                             : t.measure == sc::kWeightToleranceThreshold
                                 ? QStringLiteral("体重比上次减少不超过 %1 %2 不算体重下降；肥胖儿童的体重不增、下降不列出")
                                 : QStringLiteral("低于 %1 %2 为贫血");
        lines << QStringLiteral("%1：%2～%3 月龄，%4。%5")
                     .arg(store::thresholdMeasureName(t.measure))
                     .arg(t.fromMonth)
                     .arg(t.toMonth)
                     .arg(rule.arg(QString::number(t.value), store::thresholdUnit(t.measure)), t.source);
    }
    return lines;
}

QString headingLine(const ev::HealthReport &report, Names names)
{
    // What is not set gets a line to fill in by hand.
    const auto or_blank = [names](const QString &text) {
        return text.isEmpty() ? QStringLiteral("__________") : names == Names::Isolated ? isolated(text) : text;
    };
    const store::ReportHeading &h = report.heading;
    return QStringLiteral("幼儿园：%1　体检日期：%2　体检单位（医生）：%3　填表人：%4")
        .arg(or_blank(h.kindergarten), report.cutoff, or_blank(h.examinedBy), or_blank(h.filledBy));
}

QString signatureLine()
{
    return QStringLiteral("填表人（签字）：______________　　审核人（签字）：______________　　日期：______年____月____日");
}

QList<QList<int>> classTableSections()
{
    // 班级 … 肥胖率 (the growth findings and their rates) with their serious
    // counts; then 班级 and the findings with their own denominators, with theirs.
    const int growthEnd = 4 + 2 * int(ev::Finding::Anaemic);
    const int statistics = int(statisticsTitles().size());
    QList<int> growth, checks{0};
    for (int c = 0; c < growthEnd; ++c)
        growth << c;
    for (int c = growthEnd; c < statistics; ++c)
        checks << c;
    int column = statistics;
    for (int f = 0; f < ev::kFindingCount; ++f) {
        if (hasSeriousColumn(f))
            (f < int(ev::Finding::Anaemic) ? growth : checks) << column++;
    }
    return {growth, checks};
}

QString csvRecord(const QStringList &fields)
{
    QStringList quotedFields;
    for (const QString &field : fields) {
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
            || field.contains(QLatin1Char('\r'))) {
            QString inner = field;
            inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            quotedFields << QLatin1Char('"') + inner + QLatin1Char('"');
        } else {
            quotedFields << field;
        }
    }
    return quotedFields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QString csvRecord(const CellRow &row)
{
    QStringList fields;
    for (const Cell &cell : row)
        fields << asSpreadsheetText(cell.text(), cell.isNumber());
    return csvRecord(fields);
}

QString statisticsCsv(const ev::HealthReport &report)
{
    QStringList titles = statisticsTitles();
    titles[0] = report.groupTitle;
    QString text = csvRecord(titles);
    for (const CellRow &row : countRows(report, statisticsRow))
        text += csvRecord(row);
    return text;
}

} // namespace output
