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

QStringList createStatements()
{
    QStringList columns{quoted(kId) + QStringLiteral(" INTEGER PRIMARY KEY")};
    for (const QString &c : childColumns()) {
        columns << quoted(c) + (isNumberColumn(c) ? QStringLiteral(" REAL") : QStringLiteral(" TEXT"));
    }
    QStringList statements{QStringLiteral("CREATE TABLE %1 (%2)")
                               .arg(quoted(kChildren), columns.join(QStringLiteral(", ")))};
    for (const QString &t : normTables()) {
        statements << QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, %3 TEXT, %4 REAL, %5 REAL)")
                          .arg(quoted(t), quoted(kId), quoted(kAgeKey), quoted(kMean), quoted(kSd));
    }
    statements << QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT)").arg(kMeta);
    statements << createGrowthLines() << createThresholds() << createCheckups() << createChildChecks()
               << createFindingWords();
    return statements;
}

QString createGrowthLines()
{
    return QStringLiteral("CREATE TABLE %1 (measure TEXT NOT NULL, sex TEXT NOT NULL, key REAL NOT NULL, "
                          "minus3 REAL, minus2 REAL, minus1 REAL, median REAL, plus1 REAL, plus2 REAL, plus3 REAL, "
                          "PRIMARY KEY (measure, sex, key))")
        .arg(kGrowthLines);
}

QString createThresholds()
{
    return QStringLiteral("CREATE TABLE %1 (measure TEXT NOT NULL, from_month INTEGER NOT NULL, to_month INTEGER NOT NULL, "
                          "value REAL NOT NULL, source TEXT, PRIMARY KEY (measure, from_month))")
        .arg(kThresholds);
}

QString createCheckups()
{
    return QStringLiteral("CREATE TABLE %1 (child_id INTEGER NOT NULL, date TEXT NOT NULL, class TEXT, name TEXT, sex TEXT, "
                          "birth TEXT, months INTEGER, weight REAL, height REAL, haemoglobin TEXT, vision_left TEXT, "
                          "vision_right TEXT, weight_grade TEXT, height_grade TEXT, findings TEXT, PRIMARY KEY (child_id, date))")
        .arg(kCheckups);
}

QString createChildChecks()
{
    return QStringLiteral("CREATE TABLE %1 (child_id INTEGER PRIMARY KEY, decayed_teeth INTEGER "
                          "CHECK (decayed_teeth BETWEEN 0 AND 20), hearing TEXT CHECK (hearing IN ('通过', '未通过')))")
        .arg(kChildChecks);
}

QString createFindingWords()
{
    return QStringLiteral("CREATE TABLE %1 (finding TEXT PRIMARY KEY, meaning TEXT NOT NULL, advice TEXT NOT NULL)")
        .arg(kFindingWords);
}

} // namespace store::schema
