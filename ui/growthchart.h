#pragma once

#include "evaluation/growthhistory.h"
#include "store/growthlines.h"

#include <QDialog>
#include <QGraphicsScene>

class QPagedPaintDevice;

namespace store {
class Database;
class Session;
} // namespace store

namespace ui {

class Dialogs;

// The growth chart of one child: weight, height and BMI for age, each
// against the standard's lines from -3 SD to +3 SD (the median strongest,
// each line labelled), from birth to 84 months, the change from length to
// height at 24 months a break in the curves; the child's kept check-ups and
// its measures now as points joined in order; a title naming the child.
class GrowthChartScene : public QGraphicsScene
{
    Q_OBJECT

public:
    GrowthChartScene(const store::GrowthLines &lines, const evaluation::GrowthHistory &child, const QString &standard,
                     QObject *parent = nullptr);
    const QString &title() const { return m_title; }
    // What is not drawn as it is: measures left out, values off the scale.
    const QStringList &notes() const { return m_notes; }
    // The whole chart into a page or an image, keeping its proportions.
    void paint(QPainter &painter, const QRectF &target);

private:
    QString m_title;
    QStringList m_notes;
};

// The chart of the child with that 编号 at today, from the database.
std::unique_ptr<GrowthChartScene> growthChartOf(store::Database &db, qint64 childId);

// Writes the chart of a child to path: a PDF (A4 across) or a PNG image.
// Replaces a file there only once the new one is complete. Needs a widget
// application.
void writeGrowthChart(store::Database &db, qint64 childId, const QString &path, bool asPng);

} // namespace ui
