#include "reference.h"

#include "database.h"
#include "error.h"
#include "schema.h"
#include "seed.h"
#include "upgrade.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace store {

namespace {

std::optional<GrowthLines::Measure> measureOf(const QString &name)
{
    if (name == schema::kWeightForAge)
        return GrowthLines::WeightForAge;
    if (name == schema::kHeightForAge)
        return GrowthLines::HeightForAge;
    if (name == schema::kBmiForAge)
        return GrowthLines::BmiForAge;
    return std::nullopt;
}

// Keeps a row of the lines by age; rows of other measures or of ages that
// are no whole month under seven are not the report's.
void keep(GrowthLines &lines, const QString &measure, const QString &sex, double key, const Lines &values)
{
    const auto m = measureOf(measure);
    const int month = int(key);
    if (!m || month != key || month < 0 || month >= GrowthLines::kMonths || (sex != schema::kBoy && sex != schema::kGirl))
        return;
    lines.set(*m, sex == schema::kGirl, month, values);
}

const char *const kLineNames[7] = {"-3SD", "-2SD", "-1SD", "median", "+1SD", "+2SD", "+3SD"};

const QString kHaemoglobinSource = QStringLiteral("《儿童营养性疾病管理技术规范》（卫办妇社发〔2012〕49号）");
const QString kVisionSource = QStringLiteral("《0～6岁儿童眼保健及视力检查服务规范（试行）》（国卫办妇幼发〔2021〕11号）");

} // namespace

QString growthMeasureName(GrowthLines::Measure measure)
{
    switch (measure) {
    case GrowthLines::WeightForAge:
        return QStringLiteral("年龄别体重");
    case GrowthLines::HeightForAge:
        return QStringLiteral("年龄别身高");
    case GrowthLines::BmiForAge:
        return QStringLiteral("年龄别BMI");
    }
    return {};
}

ValueRange plausibleRange(GrowthLines::Measure measure)
{
    switch (measure) {
    case GrowthLines::WeightForAge:
        return {0.5, 200};
    case GrowthLines::HeightForAge:
        return {20, 250};
    case GrowthLines::BmiForAge:
        return {5, 80};
    }
    return {0, 0};
}

const Lines *GrowthLines::at(Measure measure, bool girl, int month) const
{
    if (month < 0 || month >= kMonths)
        return nullptr;
    const auto &slot = m_lines[measure][girl ? 1 : 0][size_t(month)];
    return slot ? &*slot : nullptr;
}

void GrowthLines::set(Measure measure, bool girl, int month, const Lines &lines)
{
    m_lines[measure][girl ? 1 : 0][size_t(month)] = lines;
}

GrowthLines readGrowthLines(Database &db)
{
    GrowthLines lines;
    if (!usableTable(db, schema::kGrowthLines, 2,
                     {QStringLiteral("measure"), QStringLiteral("sex"), QStringLiteral("key"), QStringLiteral("minus3"), QStringLiteral("minus2"),
                      QStringLiteral("minus1"), QStringLiteral("median"), QStringLiteral("plus1"), QStringLiteral("plus2"), QStringLiteral("plus3")})) {
        for (const GrowthLineRow &row : bundledGrowthLines())
            keep(lines, row.measure, row.sex, row.key, row.lines);
        return lines;
    }
    QSqlQuery query = db.prepare(QStringLiteral("SELECT measure, sex, key, minus3, minus2, minus1, median, plus1, plus2, plus3 FROM %1 "
                                                "WHERE measure IN (?, ?, ?)")
                                     .arg(schema::kGrowthLines));
    query.bindValue(0, schema::kWeightForAge);
    query.bindValue(1, schema::kHeightForAge);
    query.bindValue(2, schema::kBmiForAge);
    db.exec(query);
    while (query.next()) {
        const QString measure = query.value(0).toString(), sex = query.value(1).toString();
        const double key = query.value(2).toDouble();
        const auto m = measureOf(measure);
        if (!m || key != std::floor(key) || key < 0 || key >= GrowthLines::kMonths || (sex != schema::kBoy && sex != schema::kGirl))
            continue;
        // A line out of order or out of reason would give a child two
        // findings that exclude each other, or a chart without end.
        const auto fault = [&](const QString &what) {
            return Error(QStringLiteral("数据库中的生长标准（%1）%2 %3 %4 月龄这一行有误：%5")
                             .arg(schema::kGrowthLines, growthMeasureName(*m), sex)
                             .arg(int(key))
                             .arg(what));
        };
        const ValueRange range = plausibleRange(*m);
        Lines values{};
        for (int c = 0; c < 7; ++c) {
            const QVariant raw = query.value(3 + c);
            bool ok = false;
            const double value = raw.toDouble(&ok);
            if (raw.isNull() || !ok || !std::isfinite(value))
                throw fault(QStringLiteral("%1 不是数").arg(QString::fromLatin1(kLineNames[c])));
            if (value < range.lowest || value > range.highest)
                throw fault(QStringLiteral("%1 为 %2，不在 %3～%4 之间").arg(QString::fromLatin1(kLineNames[c])).arg(value).arg(range.lowest).arg(range.highest));
            if (c > 0 && !(value > values[size_t(c - 1)]))
                throw fault(QStringLiteral("%1 不大于 %2").arg(QString::fromLatin1(kLineNames[c]), QString::fromLatin1(kLineNames[c - 1])));
            values[size_t(c)] = value;
        }
        lines.set(*m, sex == schema::kGirl, int(key), values);
    }
    return lines;
}

QList<Threshold> defaultThresholds()
{
    return {
        {schema::kHaemoglobinThreshold, 6, 71, 110, kHaemoglobinSource + QStringLiteral("：6月龄～6岁血红蛋白<110 g/L为贫血")},
        {schema::kHaemoglobinThreshold, 72, 83, 120, kHaemoglobinSource + QStringLiteral("：6～14岁血红蛋白<120 g/L为贫血")},
        {schema::kVisionThreshold, 36, 47, 4.7,
         QStringLiteral("中华医学会眼科学分会斜视与小儿眼科学组《弱视诊断专家共识》（2011）：3～5岁视力正常值下限为0.5（4.7）")},
        {schema::kVisionThreshold, 48, 59, 4.8, kVisionSource + QStringLiteral("：4岁儿童裸眼视力一般可达4.8（0.6）以上")},
        {schema::kVisionThreshold, 60, 83, 4.9, kVisionSource + QStringLiteral("：5岁及以上儿童裸眼视力一般可达4.9（0.8）以上")},
        {schema::kVisionGapThreshold, 36, 83, 2, kVisionSource + QStringLiteral("：两眼视力相差两行及以上")},
    };
}

QString thresholdMeasureName(const QString &measure)
{
    if (measure == schema::kHaemoglobinThreshold)
        return QStringLiteral("血色素");
    if (measure == schema::kVisionThreshold)
        return QStringLiteral("视力");
    if (measure == schema::kVisionGapThreshold)
        return QStringLiteral("两眼视力相差");
    return measure;
}

QString thresholdUnit(const QString &measure)
{
    if (measure == schema::kHaemoglobinThreshold)
        return QStringLiteral("g/L");
    if (measure == schema::kVisionThreshold)
        return QStringLiteral("五分记录");
    if (measure == schema::kVisionGapThreshold)
        return QStringLiteral("行");
    return QString();
}

std::optional<double> thresholdAt(const QList<Threshold> &thresholds, const QString &measure, int month)
{
    for (const Threshold &t : thresholds) {
        if (t.measure == measure && t.fromMonth <= month && month <= t.toMonth)
            return t.value;
    }
    return std::nullopt;
}

QList<Threshold> readThresholds(Database &db)
{
    if (!usableTable(db, schema::kThresholds, 3,
                     {QStringLiteral("measure"), QStringLiteral("from_month"), QStringLiteral("to_month"), QStringLiteral("value"), QStringLiteral("source")}))
        return defaultThresholds();
    // Rows in the table's own order, so that a fault names the row a
    // reader of the table finds; every value must be what the page would save.
    QSqlQuery query = db.prepare(QStringLiteral("SELECT measure, from_month, to_month, value, source, typeof(measure), typeof(from_month), "
                                                "typeof(to_month), typeof(value) FROM %1 ORDER BY rowid")
                                     .arg(schema::kThresholds));
    db.exec(query);
    QList<Threshold> thresholds;
    while (query.next()) {
        const QString row = QStringLiteral("第 %1 行").arg(thresholds.size() + 1);
        const auto fault = [&](const QString &what) {
            return Error(QStringLiteral("数据库中的界值表（%1）%2有误：%3").arg(schema::kThresholds, row, what));
        };
        if (query.value(5).toString() != QLatin1String("text"))
            throw fault(QStringLiteral("没有项目名"));
        for (int c : {6, 7}) {
            if (query.value(c).toString() != QLatin1String("integer"))
                throw fault(QStringLiteral("月龄“%1”不是整数").arg(query.value(c - 5).toString()));
        }
        const QString valueType = query.value(8).toString();
        if (valueType == QLatin1String("null"))
            throw fault(QStringLiteral("界值为空"));
        if (valueType != QLatin1String("integer") && valueType != QLatin1String("real"))
            throw fault(QStringLiteral("界值“%1”不是数").arg(query.value(3).toString()));
        thresholds << Threshold{query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt(),
                                query.value(3).toDouble(), query.value(4).toString()};
    }
    try {
        checkThresholds(thresholds);
    } catch (const Error &e) {
        throw Error(QStringLiteral("数据库中的界值表（%1）%2").arg(schema::kThresholds, e.message()));
    }
    // In the order the report prints them.
    const QStringList order{schema::kHaemoglobinThreshold, schema::kVisionThreshold, schema::kVisionGapThreshold};
    std::stable_sort(thresholds.begin(), thresholds.end(), [&](const Threshold &a, const Threshold &b) {
        const auto ma = order.indexOf(a.measure), mb = order.indexOf(b.measure);
        return ma != mb ? ma < mb : a.fromMonth < b.fromMonth;
    });
    return thresholds;
}

void checkThresholds(const QList<Threshold> &thresholds)
{
    const QStringList measures{schema::kHaemoglobinThreshold, schema::kVisionThreshold, schema::kVisionGapThreshold};
    for (qsizetype i = 0; i < thresholds.size(); ++i) {
        const Threshold &t = thresholds.at(i);
        const QString row = QStringLiteral("第 %1 行").arg(i + 1);
        if (!measures.contains(t.measure))
            throw Error(QStringLiteral("%1：没有“%2”这一项").arg(row, t.measure));
        if (t.fromMonth < 0 || t.toMonth >= GrowthLines::kMonths || t.fromMonth > t.toMonth)
            throw Error(QStringLiteral("%1：月龄应在 0 到 83 之间，且起始不大于结束").arg(row));
        if (!(t.value > 0) || !std::isfinite(t.value))
            throw Error(QStringLiteral("%1：界值应大于 0").arg(row));
        for (qsizetype j = 0; j < i; ++j) {
            const Threshold &o = thresholds.at(j);
            if (o.measure == t.measure && o.fromMonth <= t.toMonth && t.fromMonth <= o.toMonth)
                throw Error(QStringLiteral("%1：%2的月龄 %3～%4 与第 %5 行重叠")
                                .arg(row, thresholdMeasureName(t.measure))
                                .arg(t.fromMonth)
                                .arg(t.toMonth)
                                .arg(j + 1));
        }
    }
}

void insertThresholds(Database &db, const QList<Threshold> &thresholds)
{
    QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (measure, from_month, to_month, value, source) VALUES (?, ?, ?, ?, ?)")
                                      .arg(schema::kThresholds));
    for (const Threshold &t : thresholds) {
        insert.bindValue(0, t.measure);
        insert.bindValue(1, t.fromMonth);
        insert.bindValue(2, t.toMonth);
        insert.bindValue(3, t.value);
        insert.bindValue(4, t.source);
        db.exec(insert);
    }
}

void saveThresholds(Database &db, const QList<Threshold> &given)
{
    checkThresholds(given);
    Transaction transaction(db);
    // Where a value comes from: a default's guidance, or the kindergarten's
    // own setting with the date it was set (kept while it stays the same).
    QList<Threshold> stored;
    try {
        stored = readThresholds(db);
    } catch (const Error &) {
        // A damaged table is replaced as a whole.
    }
    const QList<Threshold> defaults = defaultThresholds();
    QList<Threshold> thresholds = given;
    for (Threshold &t : thresholds) {
        const auto same = [&t](const Threshold &o) {
            return o.measure == t.measure && o.fromMonth == t.fromMonth && o.toMonth == t.toMonth && o.value == t.value;
        };
        if (const auto d = std::find_if(defaults.begin(), defaults.end(), same); d != defaults.end())
            t.source = d->source;
        else if (const auto k = std::find_if(stored.begin(), stored.end(), same); k != stored.end())
            t.source = k->source;
        else
            t.source = QStringLiteral("本园设定（%1）").arg(QDate::currentDate().toString(Qt::ISODate));
    }
    if (!hasTable(db, schema::kThresholds))
        db.exec(schema::createThresholds());
    db.exec(QStringLiteral("DELETE FROM %1").arg(schema::kThresholds));
    insertThresholds(db, thresholds);
    transaction.commit();
}

} // namespace store
