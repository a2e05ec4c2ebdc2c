#include "report.h"

#include "store/error.h"
#include "store/field.h"
#include "store/files.h"
#include "store/schema.h"
#include "workbook.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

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

const QStringList &statisticsTitles()
{
    static const QStringList titles = QStringLiteral("班级,在册人数,体检人数,体检率,低体重,低体重率,生长迟缓,生长迟缓率,消瘦,消瘦率,"
                                                     "超重,超重率,肥胖,肥胖率,血检人数,贫血,贫血率,视力检查人数,视力低常,视力低常率")
                                          .split(QLatin1Char(','));
    return titles;
}

const QStringList &followUpTitles()
{
    static const QStringList titles =
        QStringLiteral("编号,班级,姓名,性别,出生年月,月龄,体重,身高,BMI,血色素,视力左,视力右,结果,与上次相比").split(QLatin1Char(','));
    return titles;
}

CellRow statisticsRow(const ev::ClassCounts &counts)
{
    CellRow row{{counts.name, -1}, countCell(counts.enrolled), countCell(counts.examined),
                rateCell(counts.examined, counts.enrolled)};
    for (int f = 0; f < ev::kFindingCount; ++f) {
        const size_t i = size_t(f);
        // Haemoglobin and vision have their own denominators before them.
        if (f == int(ev::Finding::Anaemic) || f == int(ev::Finding::PoorVision))
            row << countCell(counts.tested[i]);
        row << countCell(counts.found[i]) << rateCell(counts.found[i], counts.tested[i]);
    }
    return row;
}

const QStringList &classTableTitles()
{
    static const QStringList titles = [] {
        QStringList t = statisticsTitles();
        for (int f = 0; f < ev::kFindingCount; ++f) {
            if (ev::hasDegrees(f))
                t << QStringLiteral("其中重度") + ev::findingName(f);
        }
        return t;
    }();
    return titles;
}

CellRow classTableRow(const ev::ClassCounts &counts)
{
    CellRow row = statisticsRow(counts);
    for (int f = 0; f < ev::kFindingCount; ++f) {
        if (ev::hasDegrees(f))
            row << countCell(counts.severe[size_t(f)]);
    }
    return row;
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
            {child.sinceLast, -1}};
}

const QStringList &historyTitles()
{
    static const QStringList titles =
        QStringLiteral("日期,班级,姓名,月龄,体重,身高,BMI,血色素,视力左,视力右,体重评价,身高评价,结果").split(QLatin1Char(','));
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
            weight.value && height.value ? Cell{std::round(ev::bodyMassIndex(*weight.value, *height.value) * 100) / 100, 2} : Cell{},
            measureCell(c.haemoglobin),
            measureCell(c.visionLeft, 1),
            measureCell(c.visionRight, 1),
            {store::displayText(c.weightGrade), -1},
            {store::displayText(c.heightGrade), -1},
            {result.join(QStringLiteral("；")), -1}};
}

QString reportTitle(const ev::HealthReport &report)
{
    return QStringLiteral("儿童健康检查统计（截止日期 %1，生长标准 %2）").arg(report.cutoff, report.standard);
}

QStringList thresholdLines(const ev::HealthReport &report)
{
    QStringList lines{QStringLiteral("低体重、生长迟缓：体重、身高低于同性别同月龄 −2SD，低于 −3SD 为重度，其余为中度；消瘦：BMI 低于 −2SD，"
                                     "同样分度；超重：BMI 高于 +1SD、不高于 +2SD；肥胖：BMI 高于 +2SD。恰在线上的值既不算低于、也不算高于该线。"
                                     "BMI 取两位小数，按所显示的值比较；公布的月龄之间各月的界值为插值，保留两位小数（%1）")
                          .arg(report.standard)};
    for (const store::Threshold &t : report.thresholds) {
        const QString rule = t.measure == store::schema::kVisionGapThreshold ? QStringLiteral("%1 %2及以上为视力低常")
                             : t.measure == store::schema::kVisionThreshold ? QStringLiteral("任一眼低于 %1（%2）为视力低常")
                                                                            : QStringLiteral("低于 %1 %2 为贫血");
        lines << QStringLiteral("%1：%2～%3 月龄，%4。%5")
                     .arg(store::thresholdMeasureName(t.measure))
                     .arg(t.fromMonth)
                     .arg(t.toMonth)
                     .arg(rule.arg(QString::number(t.value), store::thresholdUnit(t.measure)), t.source);
    }
    return lines;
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
    for (const Cell &cell : row) {
        QString text = cell.text();
        // A spreadsheet opening the file would run a text such as "=1+1"
        // or "@SUM(…)" as a formula: such texts go out behind an apostrophe,
        // which spreadsheets show as a text mark. Numbers stay as they are.
        static const QString formulaStarts = QStringLiteral("=+-@\t\r");
        if (!cell.isNumber() && !text.isEmpty() && formulaStarts.contains(text.front()))
            text.prepend(QLatin1Char('\''));
        fields << text;
    }
    return csvRecord(fields);
}

QString statisticsCsv(const ev::HealthReport &report)
{
    QString text = csvRecord(statisticsTitles());
    for (const ev::ClassCounts &counts : report.classes)
        text += csvRecord(statisticsRow(counts));
    return text + csvRecord(statisticsRow(report.total));
}

namespace {

// A sheet written row by row (the workbook keeps constant memory).
class Sheet
{
public:
    Sheet(lxw_workbook *workbook, const QString &name, const QString &path) : m_path(path)
    {
        m_sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
        if (!m_sheet)
            throw store::Error(QStringLiteral("不能建立工作表 %1").arg(name));
        m_oneDecimal = workbook_add_format(workbook);
        format_set_num_format(m_oneDecimal, "0.0");
        m_twoDecimals = workbook_add_format(workbook);
        format_set_num_format(m_twoDecimals, "0.00");
    }

    void write(const CellRow &row)
    {
        for (qsizetype c = 0; c < row.size(); ++c) {
            const Cell &cell = row.at(c);
            lxw_error error = LXW_NO_ERROR;
            if (cell.isNumber()) {
                error = worksheet_write_number(m_sheet, m_row, lxw_col_t(c), cell.value.toDouble(),
                                               cell.decimals == 1 ? m_oneDecimal : cell.decimals == 2 ? m_twoDecimals : nullptr);
            } else if (const QString text = cell.text(); !text.isEmpty()) {
                error = worksheet_write_string(m_sheet, m_row, lxw_col_t(c), text.toUtf8().constData(), nullptr);
            }
            if (error != LXW_NO_ERROR)
                failWorkbook(m_path, error);
        }
        ++m_row;
    }
    void write(const QStringList &texts)
    {
        CellRow row;
        for (const QString &t : texts)
            row << Cell{t, -1};
        write(row);
    }
    lxw_row_t rows() const { return m_row; }

private:
    QString m_path;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_oneDecimal = nullptr;
    lxw_format *m_twoDecimals = nullptr;
    lxw_row_t m_row = 0;
};

} // namespace

void writeReportWorkbook(const ev::HealthReport &report, const QList<ev::FollowUp> &children, const QString &path)
{
    if (children.size() + 2 > qsizetype(LXW_ROW_MAX))
        throw store::Error(QStringLiteral("需随访儿童 %1 名，超过了一个工作表最多 %2 行的上限；请先按班级筛选")
                               .arg(children.size())
                               .arg(LXW_ROW_MAX));
    store::PartFile partial(path);
    const QByteArray file = QFile::encodeName(partial.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        throw store::Error(QStringLiteral("不能新建 Excel 文件：%1").arg(QDir::toNativeSeparators(path)));
    try {
        Sheet statistics(workbook, QStringLiteral("体检统计"), path);
        statistics.write(QStringList{reportTitle(report)});
        statistics.write(classTableTitles());
        for (const ev::ClassCounts &counts : report.classes)
            statistics.write(classTableRow(counts));
        statistics.write(classTableRow(report.total));
        statistics.write(QStringList{});
        statistics.write(QStringList{QStringLiteral("判定标准")});
        for (const QString &line : thresholdLines(report))
            statistics.write(QStringList{line});

        Sheet list(workbook, QStringLiteral("需随访儿童"), path);
        list.write(QStringList{reportTitle(report)});
        list.write(followUpTitles());
        for (const ev::FollowUp &child : children)
            list.write(followUpRow(child));
    } catch (...) {
        workbook_close(workbook);
        throw;
    }
    if (const lxw_error error = workbook_close(workbook); error != LXW_NO_ERROR)
        failWorkbook(path, error);
    partial.putInPlace(true);
}

} // namespace output
