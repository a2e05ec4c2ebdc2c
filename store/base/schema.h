#pragma once

#include <QString>
#include <QStringList>

// Names of the tables and columns of the database, in one place.
namespace store {

// How an engine names the types of the program's columns.
struct ColumnTypes
{
    QString rowId;   // an integer primary key, the row's id
    QString integer;
    QString real;    // a double
    QString text;
};

} // namespace store

namespace store::schema {

// The schema version this program writes: 1 the children and norm tables and
// meta; 2 adds the growth standard's published lines; 3 the health-check
// report's thresholds and the kept check-ups; 4 the teeth and hearing of
// each child and the words of the parents' notice; 5 a district's numbering,
// write locks and settings kept by the server; 6 anaemia's degrees among the
// thresholds, which now reach children of seven; 7 the day each measure was
// taken, beside the children table and in kept check-ups, and teeth and
// hearing as values of kept check-ups.
inline constexpr int kVersion = 7;

// The children table. Column 0 is the row id; the named columns follow at
// positions 1 to 11 in this order, which the text listing relies on.
inline const QString kChildren = QStringLiteral("dat");
inline const QString kId = QStringLiteral("编号");
inline const QString kClass = QStringLiteral("班级");
inline const QString kName = QStringLiteral("姓名");
inline const QString kSex = QStringLiteral("性别");
inline const QString kBirth = QStringLiteral("出生年月");
inline const QString kVisionLeft = QStringLiteral("视力左");
inline const QString kVisionRight = QStringLiteral("视力右");
inline const QString kWeight = QStringLiteral("体重");
inline const QString kHeight = QStringLiteral("身高");
inline const QString kHaemoglobin = QStringLiteral("血色素");
inline const QString kWeightGrade = QStringLiteral("体重评价");
inline const QString kHeightGrade = QStringLiteral("身高评价");

// The eleven named children columns, positions 1 to 11.
const QStringList &childColumns();
// Whether a children column keeps numbers (REAL: 体重, 身高); the others keep texts.
bool isNumberColumn(const QString &column);

// The norm tables: boys' height and weight, girls' height and weight.
inline const QString kBoysHeight = QStringLiteral("bg");
inline const QString kBoysWeight = QStringLiteral("bz");
inline const QString kGirlsHeight = QStringLiteral("gg");
inline const QString kGirlsWeight = QStringLiteral("gz");
inline const QString kAgeKey = QStringLiteral("岁月");
inline const QString kMean = QStringLiteral("X");
inline const QString kSd = QStringLiteral("SD");

const QStringList &normTables();

// The key of an age in the norm tables' 岁月 column: years then months in
// plain decimal, joined (3y5m gives "35", 0y7m "07"). Ambiguous from ten
// years on (11y0m gives "110", as 1y10m does).
QString ageKey(int years, int months);

inline const QString kBoy = QStringLiteral("男");
inline const QString kGirl = QStringLiteral("女");

// The ten classes, youngest first; menu captions and the order of a class sort.
const QStringList &classNames();

inline const QString kMeta = QStringLiteral("meta");

// The published lines of the growth standard (WS/T 423—2022), for the
// health-check report: per measure, sex and key (age in months, or length or
// height in cm) the seven lines from −3 SD to +3 SD. The grading tables
// above are derived from the same lines.
inline const QString kGrowthLines = QStringLiteral("growth_lines");
// The measures of growth_lines and what their key is.
inline const QString kWeightForAge = QStringLiteral("weight_for_age");       // months
inline const QString kHeightForAge = QStringLiteral("height_for_age");       // months
inline const QString kBmiForAge = QStringLiteral("bmi_for_age");             // months
inline const QString kWeightForLength = QStringLiteral("weight_for_length"); // cm, lying
inline const QString kWeightForHeight = QStringLiteral("weight_for_height"); // cm, standing

// The thresholds of the health-check report for measures the growth standard
// has no lines for: per measure an age range in months (both ends included)
// and the threshold that holds in it, with where it comes from.
inline const QString kThresholds = QStringLiteral("thresholds");
// Its measures: haemoglobin in g/L, below the value is anaemia; vision on the
// 5-point scale, either eye below the value is poor vision; the difference
// between the eyes in lines (0.1 each), from the value up is poor vision.
// Anaemia's degrees: below the first value 中度, below the second 重度.
inline const QString kHaemoglobinThreshold = QStringLiteral("haemoglobin");
inline const QString kModerateAnaemiaThreshold = QStringLiteral("haemoglobin_moderate");
inline const QString kSevereAnaemiaThreshold = QStringLiteral("haemoglobin_severe");
inline const QString kVisionThreshold = QStringLiteral("vision");
inline const QString kVisionGapThreshold = QStringLiteral("vision_gap");
// What a scale and clothing make, in kg: a weight that fell by no more than
// it since the last check-up is no 体重下降.
inline const QString kWeightToleranceThreshold = QStringLiteral("weight_tolerance");

// Kept check-ups: per child (its 编号) and date (yyyy-MM-dd) the class, name,
// sex and birth month as they were then, the measures, the two grades and
// the report's findings at that date.
inline const QString kCheckups = QStringLiteral("checkups");

// Beside the children table (whose columns stay as they are): per child (its
// 编号) the number of decayed teeth and the hearing screening's result, and
// the day each group of measures was taken (measureDayColumns; empty where it
// was typed before days were kept).
inline const QString kChildChecks = QStringLiteral("child_checks");
// The day columns of child_checks and checkups (yyyy-MM-dd), one per group
// of measures taken together: weight and height, haemoglobin, both eyes,
// teeth, hearing.
const QStringList &measureDayColumns();
// The columns a table of the program gained after it was first made, as
// "name type" for ALTER TABLE ... ADD COLUMN (none for the other tables).
QStringList laterColumns(const QString &table, const ColumnTypes &types);
// The parents' notice's words: per finding what it means and what to do.
inline const QString kFindingWords = QStringLiteral("finding_words");
// The last promotion's moves, kept for its undo.
inline const QString kPromotionMoves = QStringLiteral("promotion_moves");

// A district's database on a server keeps many kindergartens' children:
// the table of kindergartens, and on every row of theirs the kindergarten it
// belongs to. The server fills that column and lets each kindergarten's role
// see only its own rows; the program never reads or writes it.
inline const QString kKindergartens = QStringLiteral("kindergartens");
inline const QString kKindergartenColumn = QStringLiteral("kindergarten");
// The most children's numbers the district hands a kindergarten at once.
inline constexpr int kChildNumbersPerCall = 10000;
// The tables whose rows are a kindergarten's own, in a district.
QStringList kindergartenTables();
// The column of a kindergarten's table holding the number of the child a
// row is about (编号 in the children's table); empty for meta.
QString childColumn(const QString &table);

// CREATE statements of the five tables, meta and the report's tables, in creation order.
QStringList createStatements(const ColumnTypes &types);
// The tables createStatements makes, in its order.
QStringList programTables();
// The CREATE statement of each of the program's own tables.
QString createMeta(const ColumnTypes &types);
QString createGrowthLines(const ColumnTypes &types);
QString createThresholds(const ColumnTypes &types);
QString createCheckups(const ColumnTypes &types);
QString createChildChecks(const ColumnTypes &types);
QString createFindingWords(const ColumnTypes &types);
QString createPromotionMoves(const ColumnTypes &types);

// Quotes an identifier for SQL ("name", inner quotes doubled).
QString quoted(const QString &identifier);
// The identifiers quoted, joined by ", ".
QString quotedList(const QStringList &identifiers);

} // namespace store::schema
