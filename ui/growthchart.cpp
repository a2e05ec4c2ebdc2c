/*
 * Draws a child's weight, height and BMI against age as three charts side by side in a scene of
 * fixed size. growthChartOf reads the child's history and the standard's lines and hands them to
 * the scene's constructor, where makeChart builds a chart and labelLines names its curves once it
 * has its geometry. Values drawn at the edge add remarks to the scene's notes, which are printed
 * under the title. writeGrowthChart paints such a scene to a PDF or PNG under a temporary path and
 * puts the file in place as its last step.
 */
#include "growthchart.h"

#include "dialogs.h"
#include "fonts.h"
#include "output/report.h"
#include "store/base/error.h"
#include "store/base/files.h"
#include "store/database.h"
#include "store/normsets.h"

#include <QChart>
#include <QDir>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

namespace ui {

namespace {

using Measure = store::GrowthLines::Measure;

// The layout is made once in these units and scaled to whatever it is painted on, so sizes and
// offsets below are scene units, not pixels.
constexpr QSizeF kSceneSize(1500, 760);
constexpr qreal kTitleHeight = 60;
constexpr int kLastMonth = store::GrowthLines::kMonths - 1;
constexpr int kLengthUntil = 24; // lying length before, standing height from 24 months

// The index is the one used in store::Lines and linePen: 0 is -3SD, 3 the median, 6 +3SD. The
// three must keep the same order.
const char *const kLineNames[7] = {"-3SD", "-2SD", "-1SD", "中位数", "+1SD", "+2SD", "+3SD"};

QPen linePen(int line)
{
    // The median strongest, ±2 SD (the report's lines) next, ±1 and ±3 SD light.
    switch (line) {
    case 3:
        return QPen(QColor(0, 110, 0), 2.6);
    case 1:
    case 5:
        return QPen(QColor(200, 60, 40), 1.6);
    case 0:
    case 6:
        return QPen(QColor(90, 90, 90), 1.0, Qt::DashLine);
    default:
        return QPen(QColor(120, 120, 120), 1.0);
    }
}

struct Panel
{
    Measure measure;
    QString title;
    QString measureName;
    bool breaksAt24; // length before, height from 24 months
    double step;     // between the value axis's ticks
};

// Callers take an empty result as "no point here" and skip it.
std::optional<double> valueOf(const evaluation::GrowthPoint &p, Measure measure)
{
    switch (measure) {
    case Measure::WeightForAge:
        return p.weight;
    case Measure::HeightForAge:
        return p.height;
    case Measure::BmiForAge:
        return p.bmi;
    case Measure::WeightForLength:
    case Measure::WeightForHeight:
        break; // the charts are by age
    }
    return std::nullopt;
}

// The chart is returned without an owner until the scene's addItem takes it. Axes and series
// belong to the chart from addAxis and addSeries on.
QChart *makeChart(const store::GrowthLines &lines, const evaluation::GrowthHistory &child, const Panel &panel, const QFont &font,
                  QStringList &offScale)
{
    auto *chart = new QChart;
    chart->setTitle(panel.title);
    QFont titleFont = font;
    titleFont.setPointSizeF(font.pointSizeF() * 1.25);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    auto *x = new QValueAxis;
    x->setRange(0, 84);
    // Eight ticks make seven intervals, so 84 months are marked every 12.
    x->setTickCount(8);
    x->setLabelFormat(QStringLiteral("%d"));
    x->setTitleText(QStringLiteral("月龄"));
    x->setLabelsFont(font);
    x->setTitleFont(font);
    auto *y = new QValueAxis;
    y->setLabelsFont(font);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    // The bounds start crossed, so low > high later means that no value has been seen.
    double low = 1e9, high = -1e9;
    // A series can be attached to an axis only once both are in the same chart, hence addSeries
    // first.
    const auto attach = [&](QXYSeries *series) {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    // The lines, in two pieces where length turns into height.
    const QList<QPair<int, int>> pieces = panel.breaksAt24 ? QList<QPair<int, int>>{{0, kLengthUntil - 1}, {kLengthUntil, kLastMonth}}
                                                           : QList<QPair<int, int>>{{0, kLastMonth}};
    for (int line = 0; line < 7; ++line) {
        // Where the panel breaks, an SD line becomes two series, months 0 to 23 and 24 to
        // kLastMonth, so that no segment joins month 23 to 24.
        for (const auto &[from, to] : pieces) {
            auto *series = new QLineSeries;
            series->setPen(linePen(line));
            for (int month = from; month <= to; ++month) {
                // A month without lines is left out. If that holds for all months, the bounds stay
                // crossed and the child's values set the scale below.
                if (const store::Lines *l = lines.at(panel.measure, child.girl(), month)) {
                    series->append(month, (*l)[size_t(line)]);
                    low = std::min(low, (*l)[size_t(line)]);
                    high = std::max(high, (*l)[size_t(line)]);
                }
            }
            attach(series);
        }
    }
    // The child: points joined in order.
    auto *path = new QLineSeries;
    path->setPen(QPen(QColor(20, 60, 200), 2.0));
    auto *points = new QScatterSeries;
    points->setMarkerSize(9);
    points->setColor(QColor(20, 60, 200));
    points->setBorderColor(QColor(20, 60, 200));
    // The scale is the standard's: a child far off it is drawn at the edge
    // and named, so that one odd value cannot squash the lines.
    const auto scale = [&panel](double bottom, double top) {
        double step = panel.step; // ticks a readable distance apart whatever the range
        // The step doubles until the range holds at most 16 of them, then the ends are rounded
        // outward to whole steps. From 10.5 to 30 with step 1 there are 19.5 steps, so the step
        // becomes 2 and the axis runs from 10 to 30.
        while ((top - bottom) / step > 16)
            step *= 2;
        return std::array<double, 3>{std::floor(bottom / step) * step, std::ceil(top / step) * step, step};
    };
    const bool hasLines = low <= high;
    if (!hasLines) {
        for (const evaluation::GrowthPoint &p : child.points) {
            if (const auto value = valueOf(p, panel.measure)) {
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
        }
    }
    // With neither lines nor values the axis still needs a range; 0 to 1 becomes 0 to 2 where the
    // step is 2.
    if (low > high) {
        low = 0;
        high = 1;
    }
    const auto [from, to, step] = scale(low, high);
    for (const evaluation::GrowthPoint &p : child.points) {
        const auto value = valueOf(p, panel.measure);
        if (!value || p.months < 0 || p.months > kLastMonth)
            continue;
        // clamp needs from <= to, which the outward rounding ensures. It returns a value within
        // the range unchanged, so the exact comparison below finds just the values that were
        // moved.
        const double drawn = std::clamp(*value, from, to);
        if (drawn != *value)
            offScale << QStringLiteral("%1 的%2 %3 超出图的范围，画在边上").arg(p.date, panel.measureName).arg(*value, 0, 'f', 1);
        path->append(p.months, drawn);
        points->append(p.months, drawn);
    }
    attach(path);
    attach(points);
    y->setRange(from, to);
    y->setTickType(QValueAxis::TicksDynamic);
    // The anchor is itself a multiple of the step, so the ticks fall on round values.
    y->setTickAnchor(from);
    y->setTickInterval(step);
    y->setLabelFormat(step < 1 ? QStringLiteral("%.1f") : QStringLiteral("%d"));
    return chart;
}

// The line names at the right end of each line, once the chart has its place.
void labelLines(QChart *chart, const store::GrowthLines &lines, bool girl, Measure measure, const QFont &font)
{
    // The chart must have its geometry and an activated layout before this runs, since
    // mapToPosition depends on the plot area. Without lines at the last month nothing is labelled.
    const QList<QAbstractSeries *> series = chart->series();
    const store::Lines *last = lines.at(measure, girl, kLastMonth);
    if (!last || series.isEmpty())
        return;
    for (int line = 0; line < 7; ++line) {
        // Any series of the chart would give the same position, as they share both axes.
        const QPointF at = chart->mapToPosition(QPointF(kLastMonth, (*last)[size_t(line)]), series.first());
        // As a child of the chart, the label is owned by it and moves with it.
        auto *label = new QGraphicsSimpleTextItem(QString::fromUtf8(kLineNames[line]), chart);
        QFont small = font;
        small.setPointSizeF(font.pointSizeF() * 0.8);
        label->setFont(small);
        label->setBrush(linePen(line).color());
        label->setPos(at.x() + 3, at.y() - label->boundingRect().height() / 2);
    }
}

QFont chartFont()
{
    QFont font = songFont(12);
    // The point size replaces the pixel size. makeChart and labelLines multiply pointSizeF(),
    // which is -1 for a font sized in pixels.
    font.setPointSizeF(9);
    return font;
}

} // namespace

GrowthChartScene::GrowthChartScene(const store::GrowthLines &lines, const evaluation::GrowthHistory &child, const QString &standard,
                                   QObject *parent)
    : QGraphicsScene(QRectF(QPointF(0, 0), kSceneSize), parent)
{
    setBackgroundBrush(Qt::white);
    using output::isolated;
    m_title = QStringLiteral("生长曲线　%1　性别：%2　出生年月：%3　班级：%4　生长标准：%5")
                  .arg(isolated(child.name), isolated(child.sex), isolated(child.birth), isolated(child.className), standard);
    const QFont font = chartFont();
    auto *title = addSimpleText(m_title);
    QFont titleFont = font;
    titleFont.setPointSizeF(13);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setPos((kSceneSize.width() - title->boundingRect().width()) / 2, 18);

    const Panel panels[] = {{Measure::WeightForAge, QStringLiteral("年龄别体重（kg）"), QStringLiteral("体重"), false, 2},
                            {Measure::HeightForAge, QStringLiteral("年龄别身长/身高（cm）"), QStringLiteral("身高"), true, 10},
                            {Measure::BmiForAge, QStringLiteral("年龄别 BMI（kg/m²）"), QStringLiteral("BMI"), true, 1}};
    const qreal width = kSceneSize.width() / 3;
    // The history's own remarks come first; makeChart appends to the same list, so the notes can
    // be drawn only after the loop.
    m_notes = child.notes;
    for (int i = 0; i < 3; ++i) {
        QChart *chart = makeChart(lines, child, panels[i], font, m_notes);
        addItem(chart);
        chart->setGeometry(QRectF(i * width, kTitleHeight, width, kSceneSize.height() - kTitleHeight));
        chart->setMargins(QMargins(4, 4, 34, 4)); // room for the line labels
        // Layouts are otherwise activated later, from the event loop, and labelLines would then
        // map its points with an outdated plot area.
        chart->layout()->activate();
        labelLines(chart, lines, child.girl(), panels[i].measure, font);
    }
    if (!m_notes.isEmpty()) {
        auto *notes = addSimpleText(m_notes.join(QStringLiteral("；")));
        notes->setFont(font);
        notes->setBrush(QColor(170, 30, 30));
        notes->setPos((kSceneSize.width() - notes->boundingRect().width()) / 2, 18 + title->boundingRect().height() + 2);
    }
}

void GrowthChartScene::paint(QPainter &painter, const QRectF &target)
{
    render(&painter, target, sceneRect(), Qt::KeepAspectRatio);
}

std::unique_ptr<GrowthChartScene> growthChartOf(store::Database &db, qint64 childId)
{
    const evaluation::GrowthHistory child = evaluation::growthHistory(db, childId, evaluation::Cutoff::today());
    return std::make_unique<GrowthChartScene>(store::readGrowthLines(db), child, store::growthLinesStandard());
}

void writeGrowthChart(store::Database &db, qint64 childId, const QString &path, bool asPng)
{
    // Built before the part file, so a failure while reading the database ends the call before any
    // output is begun.
    const std::unique_ptr<GrowthChartScene> scene = growthChartOf(db, childId);
    store::PartFile partial(path);
    if (asPng) {
        // 1500 by 760 scene units become 2250 by 1140 pixels, the same proportions, so the chart
        // fills the image.
        QImage image((kSceneSize * 1.5).toSize(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels until it is filled.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene->paint(painter, image.rect());
        painter.end();
        if (!image.save(partial.path(), "PNG"))
            throw store::Error(QStringLiteral("不能写图片文件：%1").arg(QDir::toNativeSeparators(path)));
    } else {
        {
            // The block ends the painter first and then the writer, so that the PDF is finished
            // before checkPdfComplete is given its path.
            QPdfWriter writer(partial.path());
            output::setUpPdf(writer, scene->title());
            QPainter painter(&writer);
            // The painter does not become active when the writer cannot open its file. The message
            // names the path asked for, not the temporary one.
            if (!painter.isActive())
                throw store::Error(QStringLiteral("不能写 PDF 文件：%1").arg(QDir::toNativeSeparators(path)));
            painter.setRenderHint(QPainter::Antialiasing);
            scene->paint(painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())));
        }
        output::checkPdfComplete(partial.path(), path);
    }
    // Reached only when nothing above has thrown, so a failed write does not get as far as
    // replacing an existing file.
    partial.putInPlace(true);
}

} // namespace ui
