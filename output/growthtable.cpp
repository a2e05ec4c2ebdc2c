// The table of growth over time: per class (or kindergarten) and in total.
#include "report.h"

namespace output {

namespace ev = evaluation;

const QStringList &growthTitles()
{
    static const QStringList titles = QStringLiteral("班级,在册人数,两次均测人数,身高增长人数,身高增长率（%）,体重增长人数,体重增长率（%）,"
                                                     "身高月增长中位数（cm）,体重月增长中位数（kg）")
                                          .split(QLatin1Char(','));
    return titles;
}

QStringList growthTitles(const ev::HealthReport &report)
{
    QStringList titles = growthTitles();
    titles[0] = report.groupTitle;
    return titles;
}

CellRow growthRow(const ev::ClassCounts &counts)
{
    const ev::GrowthCounts &g = counts.growth;
    const auto rate = [&g](int gained) {
        const std::optional<double> value = ev::rate(gained, g.compared);
        return value ? Cell{*value, 1} : Cell{};
    };
    const auto median = [](const std::optional<double> &value) { return value ? Cell{*value, 2} : Cell{}; };
    return {{counts.name, -1},
            {counts.enrolled, -1},
            {g.compared, -1},
            {g.heightGained, -1},
            rate(g.heightGained),
            {g.weightGained, -1},
            rate(g.weightGained),
            median(g.medianHeightPerMonth()),
            median(g.medianWeightPerMonth())};
}

QString growthNote()
{
    return QStringLiteral("生长情况：这一轮与之前最近一次存档都量了身高、体重的儿童，增长量按两次测量相隔的天数折算为每月（一月按 30.4375 天）");
}

QString growthCsv(const ev::HealthReport &report)
{
    QString text = csvRecord(growthTitles(report));
    for (const CellRow &row : countRows(report, growthRow))
        text += csvRecord(row);
    return text;
}

} // namespace output
