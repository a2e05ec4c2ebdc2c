#include "listingview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace ui {

namespace {
constexpr int kMargin = 3;
} // namespace

ListingView::ListingView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setText(QString());
}

void ListingView::setText(const QString &text)
{
    m_text = text;
    m_starts.clear();
    m_starts.push_back(0);
    qsizetype longest = 0, longestStart = 0;
    for (qsizetype at = m_text.indexOf(QLatin1Char('\n')); at >= 0; at = m_text.indexOf(QLatin1Char('\n'), at + 1)) {
        if (at - m_starts.back() > longest) {
            longest = at - m_starts.back();
            longestStart = m_starts.back();
        }
        m_starts.push_back(at + 1);
    }
    // A text that ends with a line break has no line after it.
    if (m_starts.size() > 1 && m_starts.back() == m_text.size())
        m_starts.pop_back();
    if (m_text.size() - m_starts.back() > longest) {
        longest = m_text.size() - m_starts.back();
        longestStart = m_starts.back();
    }
    // The widest line is taken to be the longest one: measuring a million
    // lines would cost more than the listing itself.
    m_widest = fontMetrics().horizontalAdvance(QStringView(m_text).sliced(longestStart, longest).toString());
    m_anchor = m_cursor = -1;
    updateScrollBars();
    viewport()->update();
}

QStringView ListingView::line(int index) const
{
    const qsizetype start = m_starts[size_t(index)];
    qsizetype end = size_t(index) + 1 < m_starts.size() ? m_starts[size_t(index) + 1] : m_text.size();
    if (end > start && m_text.at(end - 1) == QLatin1Char('\n'))
        --end;
    return QStringView(m_text).sliced(start, end - start);
}

QString ListingView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const int from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    const qsizetype start = m_starts[size_t(from)];
    const qsizetype end = size_t(to) + 1 < m_starts.size() ? m_starts[size_t(to) + 1] : m_text.size();
    return m_text.mid(start, end - start);
}

void ListingView::selectAll()
{
    m_anchor = 0;
    m_cursor = lineCount() - 1;
    viewport()->update();
}

void ListingView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

int ListingView::lineHeight() const
{
    return fontMetrics().lineSpacing();
}

int ListingView::lineAt(int y) const
{
    return std::clamp(verticalScrollBar()->value() + (y - kMargin) / lineHeight(), 0, lineCount() - 1);
}

void ListingView::updateScrollBars()
{
    const int visible = std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight());
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, std::max(0, m_widest + 2 * kMargin - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

void ListingView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ListingView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int height = lineHeight();
    const int first = verticalScrollBar()->value();
    const int last = std::min(lineCount() - 1, first + viewport()->height() / height + 1);
    const int from = std::min(m_anchor, m_cursor), to = std::max(m_anchor, m_cursor);
    const int x = kMargin - horizontalScrollBar()->value();
    for (int i = first; i <= last; ++i) {
        const QRect row(0, kMargin + (i - first) * height, viewport()->width(), height);
        const bool selected = hasSelection() && i >= from && i <= to;
        if (selected)
            painter.fillRect(row, palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(QRect(x, row.y(), std::max(m_widest, viewport()->width()) + kMargin, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line(i).toString());
    }
}

void ListingView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event); // arrows and page keys scroll
        return;
    }
    event->accept();
}

void ListingView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int at = lineAt(event->position().toPoint().y());
    if (!(event->modifiers() & Qt::ShiftModifier) || !hasSelection())
        m_anchor = at;
    m_cursor = at;
    viewport()->update();
}

void ListingView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !hasSelection())
        return;
    m_cursor = lineAt(event->position().toPoint().y());
    viewport()->update();
}

void ListingView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制"), this, &ListingView::copy)->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("全选"), this, &ListingView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace ui
