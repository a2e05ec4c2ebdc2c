#pragma once

#include "recordingdialogs.h"

#include "ui/mainwindow.h"
#include "ui/reportpage.h"

#include <QTabWidget>
#include <QTest>

#include <memory>

// The window on a database, shown, on its report page (the seventh);
// the dialogs start empty.
inline ui::HealthReportPage &openOnReportPage(std::unique_ptr<ui::MainWindow> &window, const QString &database, RecordingDialogs &dialogs)
{
    window.reset();
    dialogs = RecordingDialogs();
    window = std::make_unique<ui::MainWindow>(database, &dialogs);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    window->pages()->setCurrentIndex(6);
    return *window->reportPage();
}
