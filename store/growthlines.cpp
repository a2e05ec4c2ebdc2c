#include "growthlines.h"

#include "database.h"
#include "district.h"
#include "meta.h"
#include "normsets.h"
#include "schemacheck.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QLocale>

#include <QDate>

#include <algorithm>
#include <cmath>

namespace store {

namespace {

// The growth_lines measures, in the order of GrowthLines::Measure.
const QStringList &measureNames()
{
    static const QStringList names{schema::kWeightForAge, schema::kHeightForAge, schema::kBmiForAge, schema::kWeightForLength,
                                   schema::kWeightForHeight};
    return names;
}

bool byHeight(GrowthLines::Measure measure)
{
    return measure == GrowthLines::WeightForLength || measure == GrowthLines::WeightForHeight;
}

// Whether a key is a whole month under seven, or a whole centimetre the
// lines by height are kept for: rows of other keys are not the report's.
bool usableKey(GrowthLines::Measure measure, double key)
{
    const int limit = byHeight(measure) ? GrowthLines::kCentimetres : GrowthLines::kMonths;
    return key == std::floor(key) && key >= 0 && key < limit;
}

// Keeps a row of the lines; rows of other measures or keys are passed over.
void keep(GrowthLines &lines, const QString &measure, const QString &sex, double key, const Lines &values)
{
    const qsizetype m = measureNames().indexOf(measure);
    if (m < 0 || (sex != schema::kBoy && sex != schema::kGirl) || !usableKey(GrowthLines::Measure(m), key))
        return;
    const auto which = GrowthLines::Measure(m);
    if (byHeight(which))
        lines.setAtHeight(which, sex == schema::kGirl, int(key), values);
    else
        lines.set(which, sex == schema::kGirl, int(key), values);
}

const char *const kLineNames[7] = {"-3SD", "-2SD", "-1SD", "median", "+1SD", "+2SD", "+3SD"};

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
    case GrowthLines::WeightForLength:
        return QStringLiteral("身长别体重");
    case GrowthLines::WeightForHeight:
        return QStringLiteral("身高别体重");
    }
    return {};
}

ValueRange plausibleRange(GrowthLines::Measure measure)
{
    switch (measure) {
    case GrowthLines::WeightForAge:
    case GrowthLines::WeightForLength:
    case GrowthLines::WeightForHeight:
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
    if (byHeight(measure) || month < 0 || month >= kMonths)
        return nullptr;
    const auto &slot = m_lines[measure][girl ? 1 : 0][size_t(month)];
    return slot ? &*slot : nullptr;
}

void GrowthLines::set(Measure measure, bool girl, int month, const Lines &lines)
{
    Q_ASSERT(!byHeight(measure));
    m_lines[measure][girl ? 1 : 0][size_t(month)] = lines;
}

std::optional<Lines> GrowthLines::atHeight(Measure measure, bool girl, double centimetres) const
{
    if (!byHeight(measure) || !(centimetres >= 0) || centimetres > kCentimetres - 1)
        return std::nullopt;
    const auto &table = m_byHeight[measure - WeightForLength][girl ? 1 : 0];
    const int below = int(std::floor(centimetres));
    const double part = centimetres - below;
    if (!table[size_t(below)])
        return std::nullopt;
    if (part == 0)
        return table[size_t(below)];
    if (below + 1 >= kCentimetres || !table[size_t(below + 1)])
        return std::nullopt;
    Lines lines{};
    for (size_t l = 0; l < lines.size(); ++l)
        lines[l] = std::round(((*table[size_t(below)])[l] * (1 - part) + (*table[size_t(below + 1)])[l] * part) * 100) / 100;
    return lines;
}

void GrowthLines::setAtHeight(Measure measure, bool girl, int centimetres, const Lines &lines)
{
    m_byHeight[measure - WeightForLength][girl ? 1 : 0][size_t(centimetres)] = lines;
}

GrowthLines::Measure weightForHeightMeasure(int months)
{
    return months < 24 ? GrowthLines::WeightForLength : GrowthLines::WeightForHeight;
}

namespace {

const QString kWeightForHeightSetting = QStringLiteral("weight_for_height");

} // namespace

WastingIndex readWastingIndex(Database &db)
{
    return metaValue(db, metakey::kWastingIndex) == kWeightForHeightSetting ? WastingIndex::WeightForHeight : WastingIndex::BmiForAge;
}

void saveWastingIndex(Database &db, WastingIndex index)
{
    // The server refuses anyone else too; this says why in the user's words.
    if (isDistrict(db) && !db.value(QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE')")).toBool())
        throw Error(QStringLiteral("消瘦、超重、肥胖按什么判定是全区的设定，须由区域数据库的所有者设定"));
    // BMI-for-age is the default, kept as no row.
    setMetaValue(db, metakey::kWastingIndex, index == WastingIndex::WeightForHeight ? kWeightForHeightSetting : QString());
}

QString wastingIndexName(WastingIndex index)
{
    return index == WastingIndex::WeightForHeight ? QStringLiteral("身高别体重") : QStringLiteral("年龄别BMI");
}

std::optional<WastingIndex> wastingIndexOf(const QString &text)
{
    if (text == QLatin1String("bmi"))
        return WastingIndex::BmiForAge;
    if (text == QLatin1String("weight-for-height"))
        return WastingIndex::WeightForHeight;
    return std::nullopt;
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
    // The measure and the sex come as their numbers (the Measure, 1 for a
    // girl; empty for anything else): a report over many kindergartens'
    // files reads these rows from each of them.
    const QStringList &names = measureNames();
    const RowPage rows = db.engine().selectRows(
        QStringLiteral("SELECT CASE measure WHEN ? THEN 0 WHEN ? THEN 1 WHEN ? THEN 2 WHEN ? THEN 3 WHEN ? THEN 4 END, "
                       "CASE sex WHEN ? THEN 0 WHEN ? THEN 1 END, "
                       "key, minus3, minus2, minus1, median, plus1, plus2, plus3 FROM %1 WHERE measure IN (?, ?, ?, ?, ?)")
            .arg(schema::kGrowthLines),
        {names[0], names[1], names[2], names[3], names[4], schema::kBoy, schema::kGirl, names[0], names[1], names[2], names[3], names[4]});
    for (int row = 0; row < rows.slotCount(); ++row) {
        const QVariant measure = rows.value(row, 0), sex = rows.value(row, 1);
        const double key = rows.value(row, 2).toDouble();
        if (measure.isNull() || sex.isNull() || !usableKey(GrowthLines::Measure(measure.toInt()), key))
            continue;
        const auto m = GrowthLines::Measure(measure.toInt());
        const bool girl = sex.toInt() == 1;
        // A line out of order or out of reason would give a child two
        // findings that exclude each other, or a chart without end.
        const auto fault = [&](const QString &what) {
            return Error(QStringLiteral("数据库中的生长标准（%1）%2 %3 %4 %5这一行有误：%6")
                             .arg(schema::kGrowthLines, growthMeasureName(m), girl ? schema::kGirl : schema::kBoy)
                             .arg(int(key))
                             .arg(byHeight(m) ? QStringLiteral("厘米") : QStringLiteral("月龄"), what));
        };
        const ValueRange range = plausibleRange(m);
        Lines values{};
        for (int c = 0; c < 7; ++c) {
            const QVariant raw = rows.value(row, 3 + c);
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
        if (byHeight(m))
            lines.setAtHeight(m, girl, int(key), values);
        else
            lines.set(m, girl, int(key), values);
    }
    return lines;
}

QString growthLinesStandard()
{
    return QStringLiteral("WS/T 423—2022《7岁以下儿童生长标准》");
}

QList<GrowthLineRow> bundledGrowthLines()
{
    struct Source
    {
        QString measure;
        QString file; // under :/norms/ws423-2022/, with %1 for boys or girls
    };
    const Source sources[] = {
        {schema::kWeightForAge, QStringLiteral("lines/%1_weight_for_age.csv")},
        {schema::kHeightForAge, QStringLiteral("lines/%1_height_for_age.csv")},
        {schema::kBmiForAge, QStringLiteral("lines/%1_bmi_for_age.csv")},
        {schema::kWeightForLength, QStringLiteral("published/%1_weight_for_length.csv")},
        {schema::kWeightForHeight, QStringLiteral("published/%1_weight_for_height.csv")},
    };
    QList<GrowthLineRow> rows;
    for (const Source &source : sources) {
        for (const auto &[sex, file] : {std::pair{schema::kBoy, QStringLiteral("boys")}, std::pair{schema::kGirl, QStringLiteral("girls")}}) {
            const QString name = QStringLiteral("ws423-2022/") + source.file.arg(file);
            const QStringList lines = bundledFile(name).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Ours: a header, then the key and seven numbers, without quoting.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QStringList cells = lines.at(i).split(QLatin1Char(','));
                if (cells.size() != 8)
                    throw Error(QStringLiteral("内置标准数据 %1 第 %2 行有误").arg(name).arg(i + 1));
                GrowthLineRow row{source.measure, sex, 0, {}};
                for (int c = 0; c < 8; ++c) {
                    bool ok = false;
                    (c == 0 ? row.key : row.lines[size_t(c - 1)]) = QLocale::c().toDouble(cells.at(c), &ok);
                    if (!ok)
                        throw Error(QStringLiteral("内置标准数据 %1 第 %2 行有误").arg(name).arg(i + 1));
                }
                rows << row;
            }
        }
    }
    return rows;
}

void insertGrowthLines(Database &db)
{
    QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (measure, sex, key, minus3, minus2, minus1, median, plus1, plus2, plus3) "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                      .arg(schema::kGrowthLines));
    for (const GrowthLineRow &row : bundledGrowthLines()) {
        insert.bindValue(0, row.measure);
        insert.bindValue(1, row.sex);
        insert.bindValue(2, row.key);
        for (int c = 0; c < 7; ++c)
            insert.bindValue(3 + c, row.lines[size_t(c)]);
        db.exec(insert);
    }
    setMetaValue(db, metakey::kLinesStandard, growthLinesStandard());
}

} // namespace store
