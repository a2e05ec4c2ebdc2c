#include "thresholds.h"

#include "database.h"
#include "schemacheck.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace store {

namespace {

const QString kHaemoglobinSource = QStringLiteral("《儿童营养性疾病管理技术规范》（卫办妇社发〔2012〕49号）");
const QString kVisionSource = QStringLiteral("《0～6岁儿童眼保健及视力检查服务规范（试行）》（国卫办妇幼发〔2021〕11号）");
// The source of a value the kindergarten set itself, not a guidance's.
const QString kOwnSetting = QStringLiteral("本园设定");

// Whether two rows set the same value for the same months, whatever their sources.
bool sameSetting(const Threshold &a, const Threshold &b)
{
    return a.measure == b.measure && a.fromMonth == b.fromMonth && a.toMonth == b.toMonth && a.value == b.value;
}

} // namespace

QList<Threshold> defaultThresholds()
{
    const QString degrees = kHaemoglobinSource + QStringLiteral("：血红蛋白 90～109 g/L 为轻度贫血，60～89 g/L 为中度，<60 g/L 为重度");
    return {
        {schema::kHaemoglobinThreshold, 6, 71, 110, kHaemoglobinSource + QStringLiteral("：6月龄～6岁血红蛋白<110 g/L为贫血")},
        {schema::kHaemoglobinThreshold, 72, kLastMonth, 120, kHaemoglobinSource + QStringLiteral("：6～14岁血红蛋白<120 g/L为贫血")},
        {schema::kModerateAnaemiaThreshold, 6, kLastMonth, 90, degrees},
        {schema::kSevereAnaemiaThreshold, 6, kLastMonth, 60, degrees},
        {schema::kVisionThreshold, 36, 47, 4.7,
         QStringLiteral("中华医学会眼科学分会斜视与小儿眼科学组《弱视诊断专家共识》（2011）：3～5岁视力正常值下限为0.5（4.7）")},
        {schema::kVisionThreshold, 48, 59, 4.8, kVisionSource + QStringLiteral("：4岁儿童裸眼视力一般可达4.8（0.6）以上")},
        {schema::kVisionThreshold, 60, kLastMonth, 4.9, kVisionSource + QStringLiteral("：5岁及以上儿童裸眼视力一般可达4.9（0.8）以上")},
        {schema::kVisionGapThreshold, 36, kLastMonth, 2, kVisionSource + QStringLiteral("：两眼视力相差两行及以上")},
        {schema::kWeightToleranceThreshold, 0, kLastMonth, 0.2,
         QStringLiteral("本程序设定：体重秤读数到 0.1 kg，再加上两次所穿衣服的差别，可在此修改")},
    };
}

namespace {

// The defaults of databases made before the thresholds reached children of
// seven: the rows that now end at kLastMonth ended at 83.
QList<Threshold> formerDefaults()
{
    QList<Threshold> former;
    for (Threshold t : defaultThresholds()) {
        const bool before = t.measure == schema::kHaemoglobinThreshold || t.measure == schema::kVisionThreshold
                            || t.measure == schema::kVisionGapThreshold;
        if (t.toMonth == kLastMonth && before) {
            t.toMonth = 83;
            former << t;
        }
    }
    return former;
}

// Whether a row is a guidance's value as the program set it, now or before.
bool isDefault(const Threshold &t)
{
    const auto same = [&t](const Threshold &d) { return sameSetting(d, t); };
    const QList<Threshold> defaults = defaultThresholds(), former = formerDefaults();
    return std::any_of(defaults.begin(), defaults.end(), same) || std::any_of(former.begin(), former.end(), same);
}

} // namespace

void upgradeThresholds(Database &db)
{
    QList<Threshold> kept;
    QSqlQuery query = db.prepare(QStringLiteral("SELECT measure, from_month, to_month, value, source FROM %1").arg(schema::kThresholds));
    db.exec(query);
    while (query.next()) {
        kept << Threshold{query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt(), query.value(3).toDouble(),
                          query.value(4).toString()};
    }
    QSqlQuery widen = db.prepare(QStringLiteral("UPDATE %1 SET to_month = ? WHERE measure = ? AND from_month = ? AND to_month = 83 AND value = ?")
                                     .arg(schema::kThresholds));
    for (const Threshold &f : formerDefaults()) {
        const bool asSet = std::any_of(kept.begin(), kept.end(), [&f](const Threshold &t) { return sameSetting(t, f); });
        // A row the kindergarten added after it (84 months on) is its own.
        const bool after = std::any_of(kept.begin(), kept.end(), [&f](const Threshold &t) { return t.measure == f.measure && t.toMonth > 83; });
        if (!asSet || after)
            continue;
        widen.bindValue(0, kLastMonth);
        widen.bindValue(1, f.measure);
        widen.bindValue(2, f.fromMonth);
        widen.bindValue(3, f.value);
        db.exec(widen);
    }
    QList<Threshold> added;
    for (const Threshold &d : defaultThresholds()) {
        if (std::none_of(kept.begin(), kept.end(), [&d](const Threshold &t) { return t.measure == d.measure; }))
            added << d;
    }
    insertThresholds(db, added);
}

const QStringList &thresholdMeasures()
{
    static const QStringList measures{schema::kHaemoglobinThreshold, schema::kModerateAnaemiaThreshold, schema::kSevereAnaemiaThreshold,
                                      schema::kVisionThreshold, schema::kVisionGapThreshold, schema::kWeightToleranceThreshold};
    return measures;
}

QString thresholdMeasureName(const QString &measure)
{
    if (measure == schema::kHaemoglobinThreshold)
        return QStringLiteral("血色素");
    if (measure == schema::kModerateAnaemiaThreshold)
        return QStringLiteral("血色素（中度贫血）");
    if (measure == schema::kSevereAnaemiaThreshold)
        return QStringLiteral("血色素（重度贫血）");
    if (measure == schema::kVisionThreshold)
        return QStringLiteral("视力");
    if (measure == schema::kVisionGapThreshold)
        return QStringLiteral("两眼视力相差");
    if (measure == schema::kWeightToleranceThreshold)
        return QStringLiteral("体重误差");
    return measure;
}

QString thresholdUnit(const QString &measure)
{
    if (measure == schema::kHaemoglobinThreshold || measure == schema::kModerateAnaemiaThreshold || measure == schema::kSevereAnaemiaThreshold)
        return QStringLiteral("g/L");
    if (measure == schema::kVisionThreshold)
        return QStringLiteral("五分记录");
    if (measure == schema::kVisionGapThreshold)
        return QStringLiteral("行");
    if (measure == schema::kWeightToleranceThreshold)
        return QStringLiteral("kg");
    return QString();
}

bool sameThresholds(const QList<Threshold> &a, const QList<Threshold> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameSetting);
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
    QSqlQuery query = db.prepare(QStringLiteral("SELECT measure, from_month, to_month, value, source FROM %1 ORDER BY %2")
                                     .arg(schema::kThresholds, db.insertionOrder()));
    db.exec(query);
    QList<Threshold> thresholds;
    while (query.next()) {
        const QString row = QStringLiteral("第 %1 行").arg(thresholds.size() + 1);
        const auto fault = [&](const QString &what) {
            return Error(QStringLiteral("数据库中的界值表（%1）%2有误：%3").arg(schema::kThresholds, row, what));
        };
        // The values as stored: a file's columns take any type.
        const auto isInteger = [](const QVariant &v) {
            const int type = v.typeId();
            return !v.isNull()
                   && (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong || type == QMetaType::UInt);
        };
        if (query.value(0).isNull() || query.value(0).typeId() != QMetaType::QString)
            throw fault(QStringLiteral("没有项目名"));
        for (int c : {1, 2}) {
            if (!isInteger(query.value(c)))
                throw fault(QStringLiteral("月龄“%1”不是整数").arg(query.value(c).toString()));
        }
        const QVariant value = query.value(3);
        if (value.isNull())
            throw fault(QStringLiteral("界值为空"));
        if (!isInteger(value) && value.typeId() != QMetaType::Double)
            throw fault(QStringLiteral("界值“%1”不是数").arg(value.toString()));
        thresholds << Threshold{query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt(),
                                query.value(3).toDouble(), query.value(4).toString()};
    }
    try {
        checkThresholds(thresholds);
    } catch (const Error &e) {
        throw Error(QStringLiteral("数据库中的界值表（%1）%2").arg(schema::kThresholds, e.message()));
    }
    // A guidance's words go only with the guidance's value: a row changed
    // by any other route than the page (a SQLite tool, psql) that still
    // carries them is the kindergarten's own setting.
    const QList<Threshold> defaults = defaultThresholds();
    for (Threshold &t : thresholds) {
        const auto quoted = std::find_if(defaults.begin(), defaults.end(), [&t](const Threshold &d) { return d.source == t.source; });
        if (quoted != defaults.end() && !isDefault(t))
            t.source = kOwnSetting;
    }
    // In the order the report prints them.
    std::stable_sort(thresholds.begin(), thresholds.end(), [&](const Threshold &a, const Threshold &b) {
        const auto ma = thresholdMeasures().indexOf(a.measure), mb = thresholdMeasures().indexOf(b.measure);
        return ma != mb ? ma < mb : a.fromMonth < b.fromMonth;
    });
    return thresholds;
}

void checkThresholds(const QList<Threshold> &thresholds)
{
    for (qsizetype i = 0; i < thresholds.size(); ++i) {
        const Threshold &t = thresholds.at(i);
        const QString row = QStringLiteral("第 %1 行").arg(i + 1);
        if (!thresholdMeasures().contains(t.measure))
            throw Error(QStringLiteral("%1：没有“%2”这一项").arg(row, t.measure));
        if (t.fromMonth < 0 || t.toMonth > kLastMonth || t.fromMonth > t.toMonth)
            throw Error(QStringLiteral("%1：月龄应在 0 到 %2 之间，且起始不大于结束").arg(row).arg(kLastMonth));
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
        const auto same = [&t](const Threshold &o) { return sameSetting(o, t); };
        if (const auto d = std::find_if(defaults.begin(), defaults.end(), same); d != defaults.end())
            t.source = d->source;
        else if (const auto k = std::find_if(stored.begin(), stored.end(), same); k != stored.end())
            t.source = k->source;
        else
            t.source = QStringLiteral("%1（%2）").arg(kOwnSetting, QDate::currentDate().toString(Qt::ISODate));
    }
    if (!db.hasTable(schema::kThresholds))
        db.exec(schema::createThresholds(db.columnTypes()));
    db.exec(QStringLiteral("DELETE FROM %1").arg(schema::kThresholds));
    insertThresholds(db, thresholds);
    transaction.commit();
}

} // namespace store
