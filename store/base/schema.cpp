#include "schema.h"

namespace store::schema {

const QStringList &childColumns()
{
    static const QStringList columns{kClass, kName, kSex, kBirth, kVisionLeft, kVisionRight,
                                     kWeight, kHeight, kHaemoglobin, kWeightGrade, kHeightGrade};
    return columns;
}

bool isNumberColumn(const QString &column)
{
    return column == kWeight || column == kHeight;
}

const QStringList &normTables()
{
    static const QStringList tables{kBoysHeight, kBoysWeight, kGirlsHeight, kGirlsWeight};
    return tables;
}

const QStringList &classNames()
{
    static const QStringList names{
        QStringLiteral("托班"),   QStringLiteral("小一班"), QStringLiteral("小二班"),
        QStringLiteral("小三班"), QStringLiteral("中一班"), QStringLiteral("中二班"),
        QStringLiteral("中三班"), QStringLiteral("大一班"), QStringLiteral("大二班"),
        QStringLiteral("大三班")};
    return names;
}

QString ageKey(int years, int months)
{
    return QString::number(years) + QString::number(months);
}

QString quoted(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString quotedList(const QStringList &identifiers)
{
    QStringList list;
    for (const QString &identifier : identifiers)
        list << quoted(identifier);
    return list.join(QStringLiteral(", "));
}

namespace {

// A CREATE TABLE written with {id}, {int}, {real} and {text} for the types,
// in the engine's words.
QString typed(QString sql, const ColumnTypes &types)
{
    return sql.replace(QLatin1String("{id}"), types.rowId)
        .replace(QLatin1String("{int}"), types.integer)
        .replace(QLatin1String("{real}"), types.real)
        .replace(QLatin1String("{text}"), types.text);
}

} // namespace

QStringList createStatements(const ColumnTypes &types)
{
    QStringList columns{quoted(kId) + QStringLiteral(" {id}")};
    for (const QString &c : childColumns()) {
        columns << quoted(c) + (isNumberColumn(c) ? QStringLiteral(" {real}") : QStringLiteral(" {text}"));
    }
    QStringList statements{typed(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(kChildren), columns.join(QStringLiteral(", "))), types)};
    for (const QString &t : normTables()) {
        statements << typed(QStringLiteral("CREATE TABLE %1 (%2 {id}, %3 {text}, %4 {real}, %5 {real})")
                                .arg(quoted(t), quoted(kId), quoted(kAgeKey), quoted(kMean), quoted(kSd)),
                            types);
    }
    statements << createMeta(types) << createGrowthLines(types) << createThresholds(types) << createCheckups(types)
               << createChildChecks(types) << createFindingWords(types);
    return statements;
}

QStringList programTables()
{
    return QStringList{kChildren} + normTables()
           + QStringList{kMeta, kGrowthLines, kThresholds, kCheckups, kChildChecks, kFindingWords};
}

QStringList kindergartenTables()
{
    return {kChildren, kCheckups, kChildChecks, kPromotionMoves, kMeta};
}

QString childColumn(const QString &table)
{
    return table == kChildren ? kId : table == kMeta ? QString() : QStringLiteral("child_id");
}

QString createPromotionMoves(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (child_id {int} PRIMARY KEY, from_class {text}, to_class {text})").arg(kPromotionMoves), types);
}

QString createMeta(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (key {text} PRIMARY KEY, value {text})").arg(kMeta), types);
}

QString createGrowthLines(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (measure {text} NOT NULL, sex {text} NOT NULL, key {real} NOT NULL, "
                                "minus3 {real}, minus2 {real}, minus1 {real}, median {real}, plus1 {real}, plus2 {real}, plus3 {real}, "
                                "PRIMARY KEY (measure, sex, key))")
                     .arg(kGrowthLines),
                 types);
}

QString createThresholds(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (measure {text} NOT NULL, from_month {int} NOT NULL, to_month {int} NOT NULL, "
                                "value {real} NOT NULL, source {text}, PRIMARY KEY (measure, from_month))")
                     .arg(kThresholds),
                 types);
}

const QStringList &measureDayColumns()
{
    static const QStringList columns{QStringLiteral("growth_day"), QStringLiteral("haemoglobin_day"), QStringLiteral("vision_day"),
                                     QStringLiteral("teeth_day"), QStringLiteral("hearing_day")};
    return columns;
}

QStringList laterColumns(const QString &table, const ColumnTypes &types)
{
    QStringList columns;
    if (table == kCheckups)
        columns << QStringLiteral("decayed_teeth {int}") << QStringLiteral("hearing {text}");
    if (table == kCheckups || table == kChildChecks) {
        for (const QString &day : measureDayColumns())
            columns << day + QStringLiteral(" {text}");
    }
    for (QString &column : columns)
        column = typed(column, types);
    return columns;
}

QString createCheckups(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (child_id {int} NOT NULL, date {text} NOT NULL, class {text}, name {text}, sex {text}, "
                                "birth {text}, months {int}, weight {real}, height {real}, haemoglobin {text}, vision_left {text}, "
                                "vision_right {text}, weight_grade {text}, height_grade {text}, findings {text}, %2, PRIMARY KEY (child_id, date))")
                     .arg(kCheckups, laterColumns(kCheckups, types).join(QStringLiteral(", "))),
                 types);
}

QString createChildChecks(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (child_id {int} PRIMARY KEY, decayed_teeth {int} "
                                "CHECK (decayed_teeth BETWEEN 0 AND 20), hearing {text} CHECK (hearing IN ('通过', '未通过')), %2)")
                     .arg(kChildChecks, laterColumns(kChildChecks, types).join(QStringLiteral(", "))),
                 types);
}

QString createFindingWords(const ColumnTypes &types)
{
    return typed(QStringLiteral("CREATE TABLE %1 (finding {text} PRIMARY KEY, meaning {text} NOT NULL, advice {text} NOT NULL)")
                     .arg(kFindingWords),
                 types);
}

} // namespace store::schema
