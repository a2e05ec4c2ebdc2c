#pragma once

#include "store/childchecks.h"

#include <QAbstractTableModel>

namespace store {
class Session;
}

namespace ui {

// The children of the children view with their teeth and hearing: 编号,
// 班级 and 姓名 as the view holds them (following its filter and order), 龋齿数
// and 听力 to type. A typed value
// is read strictly and saved at once; one that does not read is refused with
// the reason (failed), and the cell keeps what was saved.
class ChildChecksModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Id, Class, Name, Teeth, Hearing, ColumnCount };
    explicit ChildChecksModel(store::Session &session, QObject *parent = nullptr);
    // Reads the view and the checks again; from then on it follows the view.
    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void failed(const QString &message);

private:
    store::Session &m_session;
    store::ChildChecks m_checks;
    int m_rows = 0;
    bool m_loaded = false;
};

} // namespace ui
