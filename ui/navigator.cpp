#include "navigator.h"

#include "datagrid.h"
#include "dialogs.h"
#include "store/base/keptmessages.h"
#include "store/base/error.h"
#include "store/records/recordset.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace ui {

namespace {
struct ButtonText
{
    const char16_t *glyph;
    const char16_t *tip;
};
constexpr ButtonText kTexts[Navigator::ButtonCount] = {
    {u"|◀", u"第一条"}, {u"◀", u"上一条"}, {u"▶", u"下一条"}, {u"▶|", u"最后一条"}, {u"+", u"插入"},
    {u"−", u"删除"},    {u"▲", u"编辑"},   {u"✔", u"保存"},   {u"✘", u"取消"},     {u"↻", u"刷新"}};
} // namespace

Navigator::Navigator(store::RecordSet *set, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent), m_set(set), m_dialogs(dialogs)
{
    setFocusPolicy(Qt::TabFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setText(QString::fromUtf16(kTexts[i].glyph));
        b->setToolTip(QString::fromUtf16(kTexts[i].tip));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        m_buttons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
    }
    connect(set, &store::RecordSet::dataChange, this, &Navigator::updateButtons);
    connect(set, &store::RecordSet::reset, this, &Navigator::updateButtons);
    updateButtons();
}

void Navigator::setViewOnly(bool on)
{
    m_viewOnly = on;
    updateButtons();
}

void Navigator::click(Button which)
{
    if (!isEnabled() || (m_viewOnly && which >= Insert && which <= Cancel))
        return;
    // Text still in the grid's cell editor goes to the row first, as the
    // grid's own moves do; a refused text the user keeps stops the click.
    if (m_grid && which != Cancel && !m_grid->commitEditor()) {
        updateButtons();
        return;
    }
    try {
        switch (which) {
        case First: m_set->first(); break;
        case Prior: m_set->prior(); break;
        case Next: m_set->next(); break;
        case Last: m_set->last(); break;
        case Insert: m_set->append(); break;
        case Delete:
            if (m_dialogs->confirm(window(), store::kept::deleteRecord()))
                m_set->remove();
            break;
        case Edit: m_set->edit(); break;
        case Post: m_set->post(); break;
        case Cancel:
            if (m_grid)
                m_grid->discardEditor();
            m_set->cancel();
            break;
        case Refresh: m_set->refresh(); break;
        case ButtonCount: break;
        }
    } catch (const store::Error &e) {
        emit failed(e.message());
    }
    updateButtons();
}

void Navigator::setGrid(DataGrid *grid)
{
    m_grid = grid;
    connect(grid, &DataGrid::editingChanged, this, &Navigator::updateButtons);
    updateButtons();
}

void Navigator::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateButtons();
}

void Navigator::updateButtons()
{
    using State = store::RecordSet::State;
    const bool active = isEnabled() && m_set->isActive();
    const bool editing = m_set->state() == State::Edit || m_set->state() == State::Insert || (m_grid && m_grid->isEditing());
    const bool browsing = active && !editing;
    const bool rows = m_set->rowCount() > 0;
    const bool atFirst = m_set->currentIndex() <= 0;
    const bool atLast = m_set->currentIndex() >= m_set->rowCount() - 1;
    const bool enabled[ButtonCount] = {active && rows && !atFirst, active && rows && !atFirst, active && rows && !atLast,
                                       active && rows && !atLast,  active,                      active && rows,
                                       browsing && rows,           active && editing,           active && editing,
                                       browsing};
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setEnabled(enabled[i] && !(m_viewOnly && i >= Insert && i <= Cancel));
}

} // namespace ui
