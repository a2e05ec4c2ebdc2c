#include "progress.h"

#include <QApplication>
#include <QProgressDialog>

namespace ui {

namespace {
constexpr int kDelayMs = 500;
} // namespace

DelayedProgress::DelayedProgress(QWidget *parent, const QString &label, bool cancellable)
    : m_parent(parent), m_label(label), m_cancellable(cancellable)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_started.start();
}

DelayedProgress::~DelayedProgress()
{
    m_dialog.reset();
    QApplication::restoreOverrideCursor();
}

bool DelayedProgress::operator()(int done, int total)
{
    if (!m_dialog && m_started.elapsed() < kDelayMs)
        return true;
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>(m_label, m_cancellable ? QStringLiteral("取消") : QString(), 0, total, m_parent);
        m_dialog->setObjectName(QStringLiteral("progress"));
        if (m_parent)
            m_dialog->setWindowTitle(m_parent->windowTitle());
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(0);
    }
    m_dialog->setMaximum(total);
    m_dialog->setValue(done);
    return !m_dialog->wasCanceled();
}

} // namespace ui
