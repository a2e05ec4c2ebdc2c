#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace ui {

// A long command of the window: the busy cursor while it lives, and its
// progress, shown only once it has taken longer than half a second. The
// dialog is modal, so nothing else of the window runs meanwhile. Call it as
// the command's progress callback.
class DelayedProgress
{
public:
    // With cancellable the dialog has a cancel button.
    DelayedProgress(QWidget *parent, const QString &label, bool cancellable);
    ~DelayedProgress();

    // False once the user cancelled.
    bool operator()(int done, int total);
    // Whether the dialog was shown at all.
    bool shown() const { return m_dialog != nullptr; }

private:
    QWidget *m_parent;
    QString m_label;
    bool m_cancellable;
    QElapsedTimer m_started;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace ui
