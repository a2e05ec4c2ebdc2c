// The window's commands: what its buttons, menus and keys do.
#include "mainwindow.h"
#include "reportwindow.h"
#include "store/base/values.h"
#include "store/meta.h"
#include "store/promotion.h"

#include "datagrid.h"
#include "listingview.h"
#include "dialogs.h"
#include "evaluation/checkuptasks.h"
#include "evaluation/rules.h"
#include "evaluation/run.h"
#include "evaluation/report.h"
#include "output/listing.h"
#include "output/workbook.h"
#include "progress.h"
#include "recordsetmodel.h"
#include "growthchartdialog.h"
#include "reportpage.h"
#include "rosterdialog.h"
#include "import/rosterimport.h"
#include "import/accessimport.h"
#include "store/base/error.h"
#include "store/district.h"
#include "navigator.h"

#include <QMenu>
#include <QPushButton>
#include "store/base/files.h"
#include "store/base/location.h"
#include "store/records/querytext.h"
#include "store/base/schema.h"
#include "store/newdatabase.h"
#include "store/normsets.h"

#include <QApplication>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>

namespace ui {

namespace s = store::schema;

void MainWindow::showError(const QString &message)
{
    m_dialogs->error(this, message);
}

void MainWindow::guarded(const std::function<void()> &command)
{
    runGuarded(command, [this](const QString &message) { showError(message); });
}

void MainWindow::openDatabase()
{
    if (store::isServerLocation(m_databasePath))
        setWindowTitle(QStringLiteral("Tavrisk — %1").arg(store::displayLocation(m_databasePath)));
    // A server that wants a password asks for it here; it is never kept.
    store::setPasswordPrompt([this](const QString &place) {
        return m_dialogs->askText(this, store::passwordQuestion(place), QString(), true);
    });
    try {
        // The old program's dat.mdb beside a missing database comes over once.
        const QString notice = store::importLegacyBeside(m_databasePath);
        if (!notice.isEmpty())
            m_dialogs->information(this, notice);
        openSession(m_databasePath);
    } catch (const store::Error &e) {
        showError(e.message());
        if (!offerNewDatabase())
            return;
    }
    showCount();
    // Which norms the four norm pages show, as the database records it.
    const QString norms = store::normSetDescription(store::normSetOf(*m_session.database()));
    const QString shown[4] = {QStringLiteral("男童身高"), QStringLiteral("男童体重"), QStringLiteral("女童身高"), QStringLiteral("女童体重")};
    for (int table = 0; table < 4; ++table)
        m_pages->setTabToolTip(table, QStringLiteral("%1（表 %2）\n标准：%3").arg(shown[table], s::normTables().at(table), norms));
    m_reportPage->loadThresholds();
    m_reportPage->loadCutoff();
    m_reportWindow->load();
}

void MainWindow::openSession(const QString &location)
{
    // Asked on a connection of its own, so that the session opens once,
    // read-only for the office (a whole district's children).
    bool office = false;
    if (store::isServerLocation(location)) {
        store::Database probe(location, store::Database::Mode::ReadOnly);
        office = store::isDistrictOffice(probe);
    }
    if (office)
        m_session.showKindergartens();
    m_growthLines.reset();
    m_session.open(location, office);
    if (office)
        lookOnlyAsTheOffice();
}

void MainWindow::lookOnlyAsTheOffice()
{
    QHash<qint64, QString> names;
    for (const store::Kindergarten &k : store::kindergartens(*m_session.database(), false))
        names.insert(k.id, k.name);
    store::RecordSet &children = m_session.children();
    const int kindergarten = children.fieldIndex(s::kKindergartenColumn);
    m_models[kChildren]->setEditable(false);
    m_models[kChildren]->setRowToolTip([&children, kindergarten, names](int row) {
        return kindergarten >= 0 && row < children.rowCount() ? QStringLiteral("园所：%1").arg(names.value(children.value(row, kindergarten).toLongLong())) : QString();
    });
    m_navigators[kChildren]->setViewOnly(true);
    m_evaluateButton->setEnabled(false);
    m_importButton->setEnabled(false);
    m_classMenu->setEnabled(false);
    m_runSummary->setText(QStringLiteral("以区域办公室的角色登录：只能查看各园的儿童，不能修改（由各园录入）；行号的提示是儿童所在的园所。"));
    m_runSummary->setToolTip(m_runSummary->text());
}

QString MainWindow::entryFault(int row, const QString &column, const QVariant &value)
{
    store::RecordSet &children = m_session.children();
    const auto at = [&](const QString &name) { return children.value(row, children.fieldIndex(name)); };
    if (!m_growthLines) {
        m_growthLines.emplace();
        try {
            m_growthLines->lines = store::readGrowthLines(*m_session.database());
            m_growthLines->index = store::readWastingIndex(*m_session.database());
        } catch (const store::Error &) {
            // The report names what is wrong with them.
        }
    }
    const auto child = [&]() -> evaluation::ChildEntry {
        // A child's age at the check-up's cut-off where one is typed, else today.
        evaluation::DayNumber day = evaluation::fromDate(QDate::currentDate());
        try {
            if (!m_cutoffEdit->text().trimmed().isEmpty())
                day = evaluation::parseDate(m_cutoffEdit->text());
        } catch (const store::Error &) {
        }
        return {at(s::kSex), at(s::kBirth), at(s::kWeight), at(s::kHeight), day};
    };
    return evaluation::entryFault(column, value, child, m_growthLines->lines, m_growthLines->index);
}

QString MainWindow::earlierRound(int row, const QString &column, const QVariant &value)
{
    const std::optional<store::MeasureGroup> group = store::measureGroupOf(column);
    store::RecordSet &children = m_session.children();
    const qint64 id = children.rowId(row);
    if (!group || id < 0 || store::isBlank(value) || !m_session.database())
        return {};
    if (!m_roundDays) {
        m_roundDays.emplace();
        try {
            m_roundDays->rounds = std::make_unique<store::Rounds>(*m_session.database(), children.measureDay().toString(Qt::ISODate));
        } catch (const store::Error &) {
            // The report names what is wrong with the tables.
        }
    }
    if (!m_roundDays->rounds)
        return {};
    const int kindergarten = children.fieldIndex(s::kKindergartenColumn);
    const QDate first = m_roundDays->rounds->firstDay(kindergarten < 0 ? QString() : children.value(row, kindergarten).toString());
    if (first.isNull())
        return {};
    // The days of the rows shown, read as they are painted: never the whole table.
    auto known = m_roundDays->days.constFind(id);
    if (known == m_roundDays->days.constEnd()) {
        store::ChildCheck check;
        try {
            check = store::childCheckOf(*m_session.database(), id);
        } catch (const store::Error &) {
        }
        known = m_roundDays->days.insert(id, check);
    }
    const QDate &day = known->day(*group);
    if (day.isNull() || day >= first)
        return {};
    return QStringLiteral("%1测于 %2，是上一轮的值（这一轮从 %3 算起）：这一轮的统计不算它，重新测了再填")
        .arg(store::measureGroupName(*group), day.toString(Qt::ISODate), first.toString(Qt::ISODate));
}

void MainWindow::sayEntryFaults(int row)
{
    store::RecordSet &children = m_session.children();
    if (children.state() != store::RecordSet::State::Browse || row < 0 || row >= children.rowCount())
        return;
    QStringList faults;
    for (const QString &column : s::childColumns()) {
        const QString fault = entryFault(row, column, children.value(row, children.fieldIndex(column)));
        if (!fault.isEmpty())
            faults << fault;
    }
    if (!faults.isEmpty()) {
        m_runSummary->setText(QStringLiteral("编号 %1 已保存，但%2。请核对：评价和统计用不了这样的值。")
                                  .arg(children.rowId(row))
                                  .arg(faults.join(QStringLiteral("；"))));
        m_runSummary->setToolTip(m_runSummary->text());
        m_entryFaultShown = true;
    } else if (m_entryFaultShown) {
        m_runSummary->clear();
        m_runSummary->setToolTip({});
        m_entryFaultShown = false;
    }
}

void MainWindow::showReportWindow()
{
    m_reportWindow->showReport();
    m_reportWindow->show();
    m_reportWindow->raise();
    m_reportWindow->activateWindow();
}

void MainWindow::evaluate()
{
    guarded([this] {
        const evaluation::Cutoff cutoff = evaluation::Cutoff::typedOrToday(m_cutoffEdit->text());
        if (cutoff.wasEmpty()) {
            m_dialogs->information(this, evaluation::noCutoffNotice());
            m_cutoffEdit->setText(cutoff.text());
        }
        DelayedProgress progress(this, QStringLiteral("正在评价……"), false);
        m_runSummary->clear();
        const evaluation::RunSummary summary =
            evaluation::gradeChildren(m_session, cutoff, [&](int done, int total) { progress(done, total); });
        m_runSummary->setText(evaluation::summaryText(summary));
        // The report starts from the date the children were graded with.
        m_reportPage->loadCutoff();
        // A run that could not grade every child is no success: the error
        // box names them (the first few; the count says the rest).
        if (!summary.whole()) {
            QStringList lines = evaluation::ungradedText(summary);
            if (lines.size() > 12)
                lines = lines.mid(0, 11) << QStringLiteral("……共 %1 名").arg(summary.ungraded);
            throw store::Error(lines.join(u'\n'));
        }
    });
}

// Enter: on to the next column, at the last column on to the next child
// (a new row after the last), saving the row each time.
void MainWindow::enterPressed()
{
    guarded([this] {
        using State = store::RecordSet::State;
        store::RecordSet &children = m_session.children();
        DataGrid *grid = m_grids[kChildren];
        children.edit();
        const int column = grid->selectedColumn();
        if (column < m_models[kChildren]->columnCount() - 1) {
            grid->selectColumn(column + 1);
        } else {
            children.next();
            grid->selectColumn(0);
            if (children.atEnd())
                children.append();
        }
        // A new row waits for typing: it is saved once it holds something.
        if (children.state() == State::Edit || (children.state() == State::Insert && children.holdsTypedValue()))
            children.post();
    });
}

// A title click sorts ascending and marks the title; a second click on the
// same title sorts descending, unmarked.
void MainWindow::sortByColumn(int column)
{
    guarded([this, column] {
        RecordSetModel *model = m_models[kChildren];
        for (int c = 0; c < model->columnCount(); ++c)
            model->setMarked(c, false);
        store::RecordSet &children = m_session.children();
        const QString ascending = model->fieldName(column) + QStringLiteral(" ASC");
        if (children.sort() != ascending) {
            children.setSort(ascending);
            model->setMarked(column, true);
        } else {
            children.setSort(model->fieldName(column) + QStringLiteral(" DESC"));
        }
    });
}

void MainWindow::showCount()
{
    m_countLabel->setText(QStringLiteral("总人数：%1").arg(m_session.children().rowCount()));
    m_countLabel->setToolTip(m_filterClass.isEmpty() ? QStringLiteral("显示全部班级")
                                                     : QStringLiteral("只显示%1（筛选班级）").arg(m_filterClass));
}

void MainWindow::setClass(const QString &name)
{
    guarded([&] {
        store::RecordSet &children = m_session.children();
        children.edit();
        children.field(s::kClass).setText(name);
        children.post();
    });
}

void MainWindow::filterClass(const QString &name)
{
    guarded([&] {
        store::RecordSet &children = m_session.children();
        children.setFilter(name == inKindergartenCaption() ? store::filterText(s::kClass, store::graduatedClass(), true)
                                                          : store::filterText(s::kClass, name));
        children.setFiltered(true);
        m_filterClass = name;
    });
    markFilter();
}

void MainWindow::showAllClasses()
{
    guarded([this] {
        m_session.children().setFiltered(false);
        m_filterClass.clear();
    });
    markFilter();
}

void MainWindow::fillListing()
{
    guarded([this] {
        QStringList header;
        for (int c = 0; c < m_models[kChildren]->columnCount(); ++c)
            header << m_models[kChildren]->fieldName(c);
        QString text;
        // The text goes to the output page in one piece, also when the listing stops
        // part-way: a hundred thousand lines added one by one would freeze the window.
        const auto fill = qScopeGuard([&] {
            m_listingText->setText(text);
            if (m_pages->currentWidget() == m_outputPage)
                m_listingText->selectAll();
        });
        DelayedProgress progress(this, QStringLiteral("正在生成可导入格式……"), false);
        output::textListing(m_session.children(), header, text, [this] { m_pages->setCurrentWidget(m_outputPage); }, std::ref(progress));
    });
}

void MainWindow::exportWorkbook()
{
    guarded([this] {
        DelayedProgress progress(this, QStringLiteral("正在输出 Excel 文件……"), true);
        QList<output::GridColumn> columns;
        for (int c = 0; c < m_models[kChildren]->columnCount(); ++c) {
            const QString field = m_models[kChildren]->fieldName(c);
            columns << output::GridColumn{m_models[kChildren]->headerData(c, Qt::Horizontal).toString(), field};
        }
        // A new file in a folder of the user's own, opened with the desktop's
        // program for spreadsheets; where there is none, the user may save it instead.
        const QString path = QDir(m_workbooks.folder())
                                 .filePath(QStringLiteral("儿童名单-%1.xlsx")
                                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
        QFile privateFile(path);
        if (!privateFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !privateFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            throw store::Error(QStringLiteral("不能新建 Excel 文件 %1：%2").arg(QDir::toNativeSeparators(path), privateFile.errorString()));
        privateFile.close();
        output::XlsxSpreadsheet application(path, [this](const QString &written) {
            if (m_dialogs->openDocument(written)) {
                m_runSummary->setText(QStringLiteral("已用表格程序打开 Excel 文件：%1").arg(QDir::toNativeSeparators(written)));
                return;
            }
            // No program opens it: the user learns where it is and may keep it elsewhere.
            QApplication::restoreOverrideCursor();
            const bool saveElsewhere = m_dialogs->confirm(
                this, QStringLiteral("没有找到能打开 Excel 文件的程序。\n文件已写好：%1（关闭窗口时删除）。\n要另存到别处吗？")
                          .arg(QDir::toNativeSeparators(written)));
            const QString target = saveElsewhere ? m_dialogs->saveFileName(this, QStringLiteral("儿童名单.xlsx"), workbookFilter()) : QString();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (target.isEmpty()) {
                m_runSummary->setText(QStringLiteral("Excel 文件在 %1（关闭窗口时删除）").arg(QDir::toNativeSeparators(written)));
                return;
            }
            try {
                store::moveIntoPlace(written, store::checkOutputPath(target, store::filesReadWith(m_databasePath)), true);
            } catch (...) {
                QFile::remove(written);
                throw;
            }
            m_runSummary->setText(QStringLiteral("已保存 Excel 文件：%1").arg(QDir::toNativeSeparators(target)));
        });
        output::copyToSpreadsheet(m_session.children(), columns, application, std::ref(progress));
    });
}

void MainWindow::showGrowthChart(qint64 childId)
{
    guarded([&] {
        if (!saveEditedChild())
            return;
        auto *dialog = new GrowthChartDialog(ui::openDatabase(m_session), childId, m_dialogs, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_growthChart = dialog;
        dialog->show();
    });
}

void MainWindow::showCurrentChart()
{
    guarded([this] {
        if (!saveEditedChild())
            return;
        store::RecordSet &children = m_session.children();
        if (children.currentIndex() < 0 || children.rowId(children.currentIndex()) < 0)
            throw store::Error(QStringLiteral("没有选中儿童"));
        showGrowthChart(children.rowId(children.currentIndex()));
    });
}

// Showing the output page selects the whole listing, ready to be copied.
void MainWindow::selectListing()
{
    m_listingText->selectAll();
}

QString inKindergartenCaption()
{
    return QStringLiteral("在园儿童（不含已毕业）");
}

QString discardQuestion(const QString &column, const QString &text)
{
    return QStringLiteral("“%1”一栏中输入的“%2”不能保存。\n放弃这个输入吗？（选“取消”回到这一格修改）").arg(column, text);
}

void MainWindow::markFilter()
{
    for (QAction *item : m_filterItems->actions())
        item->setChecked(item->text() == m_filterClass);
    showCount();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Typing starts in the grid, the first in the page's focus order.
    if (!event->spontaneous())
        m_grids[kChildren]->setFocus();
}

void MainWindow::importClassList()
{
    guarded([this] {
        if (!saveEditedChild())
            return;
        store::Database &db = ui::openDatabase(m_session);
        const QString file = m_dialogs->openFileName(this, rosterFilter());
        if (file.isEmpty())
            return;
        const QString shownClass = s::classNames().contains(m_filterClass) ? m_filterClass : QString();
        // The list's measures were taken on the check-up's day, typed above the grid.
        const QDate measured = m_session.children().measureDay();
        const auto onTheDay = [&](import::RosterOptions options) {
            options.today = measured;
            return options;
        };
        RosterDialog preview(
            file, shownClass, [&](const import::RosterOptions &options) { return import::importRoster(db, file, onTheDay(options), false); }, this);
        if (!m_dialogs->review(preview))
            return;
        const import::RosterOutcome done = import::importRoster(db, file, onTheDay(preview.options()), true);
        m_session.children().refresh();
        if (!done.written) // the file changed since the preview
            throw store::Error(QStringLiteral("文件中有 %1 行不能导入，没有写入任何数据").arg(done.refused));
        m_runSummary->setText(QStringLiteral("已导入花名册：%1。").arg(import::countsText(done)));
        m_runSummary->setToolTip(m_runSummary->text());
    });
}

bool MainWindow::offerNewDatabase()
{
    // Only where nothing is there: a file that would not open is the user's to mend.
    if (QFileInfo::exists(m_databasePath) || !store::legacyWaitingBeside(m_databasePath).isEmpty())
        return false;
    const QString standard = store::normSetDescription(store::normSetNames().first());
    const int picked = m_dialogs->choose(this,
                                         QStringLiteral("还没有数据库。要新建一个吗？\n位置：%1\n标准：%2\n\n"
                                                        "几位保健老师或几个园区共用一个数据库时，请连接数据库服务器。")
                                             .arg(QDir::toNativeSeparators(m_databasePath), standard),
                                         {QStringLiteral("新建"), QStringLiteral("连接服务器…"), QStringLiteral("取消")});
    if (picked == 1)
        return connectToServer();
    if (picked != 0)
        return false;
    try {
        store::makePrivateFolderFor(m_databasePath);
        store::createDatabase(m_databasePath, store::normSetNames().first(), false);
        m_growthLines.reset();
        m_session.open(m_databasePath);
    } catch (const store::Error &e) {
        showError(e.message());
        return false;
    }
    // A new kindergarten's children are most likely in a spreadsheet already.
    if (m_dialogs->confirm(this, QStringLiteral("已新建数据库。要从 Excel、WPS 表格或 CSV 文件导入儿童名单吗？\n（以后也可以在“数据录入与评价系统”页点“导入花名册…”）"), true))
        QMetaObject::invokeMethod(this, &MainWindow::importClassList, Qt::QueuedConnection);
    return true;
}

bool MainWindow::connectToServer()
{
    const std::optional<QString> given =
        m_dialogs->askText(this, QStringLiteral("数据库服务器的地址（如 postgresql://用户名@主机/数据库）："), rememberedServer(), false);
    const QString location = given ? given->trimmed() : QString();
    if (location.isEmpty())
        return false;
    if (!store::isServerLocation(location)) {
        showError(QStringLiteral("“%1”不是数据库服务器的地址：地址以 postgresql:// 开头").arg(location));
        return false;
    }
    try {
        openSession(location);
    } catch (const store::Error &e) {
        showError(e.message());
        return false;
    }
    m_databasePath = location;
    rememberServer(location);
    setWindowTitle(QStringLiteral("Tavrisk — %1").arg(store::displayLocation(location)));
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    try {
        if (!saveEditedChild()) {
            event->ignore();
            return;
        }
    } catch (const store::Error &e) {
        showError(e.message());
        event->ignore();
        return;
    }
    event->accept();
}

bool MainWindow::saveEditedChild()
{
    // Text still in a cell editor goes to its row first. A row still being
    // edited is then saved rather than lost; a changed row that cannot be
    // saved throws, so that the edit can be mended or cancelled.
    using State = store::RecordSet::State;
    if (!m_grids[kChildren]->commitEditor())
        return false;
    store::RecordSet &children = m_session.children();
    if (children.state() == State::Edit || children.state() == State::Insert) {
        if (children.isModified())
            children.post();
        else
            children.cancel();
    }
    return true;
}

} // namespace ui
