#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <vector>

namespace ui {

// The output page's text: a read-only view of many lines (a district's
// listing is a million of them) that keeps the text as it is and draws only
// the lines in sight, so that showing it costs about what making it did.
// Lines are selected whole: Ctrl+A or the page selects all, a drag selects
// a range of lines; Ctrl+C or the context menu copies the selection to the
// clipboard.
class ListingView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ListingView(QWidget *parent = nullptr);

    // Replaces the text; nothing is selected.
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    int lineCount() const { return int(m_starts.size()); }
    // The selected lines, each with its line break as the text has it.
    QString selectedText() const;
    bool hasSelection() const { return m_anchor >= 0; }

public slots:
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QStringView line(int index) const;
    int lineAt(int y) const;
    int lineHeight() const;
    void updateScrollBars();

    QString m_text;
    std::vector<qsizetype> m_starts; // where each line begins in m_text
    int m_widest = 0;                // pixels, of the longest line by characters
    int m_anchor = -1;               // the selected lines run from anchor to cursor
    int m_cursor = -1;
};

} // namespace ui
