#pragma once

#include "growthchart.h"

#include <QDialog>

class QGraphicsView;
class QTableWidget;

namespace ui {

class Dialogs;

// The chart in a window, the child's kept check-ups under it as a table
// (date, class, measures, grades, findings), with 删除所选存档…, 打印…,
// 保存 PDF…, 保存 PNG… and 关闭. Failures are shown in the error box over it.
class GrowthChartDialog : public QDialog
{
    Q_OBJECT

public:
    GrowthChartDialog(store::Database &db, qint64 childId, Dialogs *dialogs, QWidget *parent = nullptr);
    GrowthChartScene *scene() const { return m_scene.get(); }
    QTableWidget *checkupTable() const { return m_checkups; }

public slots:
    // Deletes the kept check-up of the selected row, after a question
    // naming its date (Cancel by default); the chart is drawn again.
    void deleteSelectedCheckup();

private:
    void save(const QString &suffix, const QString &filter);
    // The chart and the table from the database.
    void load();
    store::Database &m_db;
    qint64 m_childId;
    Dialogs *m_dialogs;
    std::unique_ptr<GrowthChartScene> m_scene;
    QGraphicsView *m_view = nullptr;
    QTableWidget *m_checkups = nullptr;
};

} // namespace ui
