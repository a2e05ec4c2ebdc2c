#include "recordingdialogs.h"
#include "support.h"

#include "evaluation/archive.h"
#include "evaluation/growthhistory.h"
#include "store/normsets.h"
#include "store/records/session.h"
#include "ui/datagrid.h"
#include "ui/growthchartdialog.h"
#include "ui/mainwindow.h"
#include "ui/reportpage.h"

#include <QChart>
#include <QPainter>
#include <QValueAxis>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>

using namespace testsupport;

namespace {

// A boy born 2021-5 kept at two check-ups, measured again since.
std::unique_ptr<TempDatabase> childWithHistory()
{
    auto file = std::make_unique<TempDatabase>();
    file->addChildren({{QStringLiteral("中一班"), QStringLiteral("王小明"), QStringLiteral("男"), QStringLiteral("2021-5"), 14.0, 96.0},
                       {QStringLiteral("中一班"), QStringLiteral("李丽"), QStringLiteral("女"), QStringLiteral("2021-8"), 12.0, 99.0}});
    store::Session session;
    session.open(file->path());
    const auto keep = [&](const char *cutoff) {
        session.children().refresh();
        evaluation::archiveCheckups(session.children(), *session.database(), evaluation::readReference(*session.database()),
                                    QString::fromLatin1(cutoff));
    };
    keep("2024-3-1");
    file->exec(QStringLiteral("UPDATE dat SET 体重 = 15.5, 身高 = 101 WHERE 编号 = 1"));
    keep("2024-9-1");
    file->exec(QStringLiteral("UPDATE dat SET 体重 = 15.1, 身高 = 104 WHERE 编号 = 1"));
    return file;
}

QList<QLineSeries *> linesOf(QChart *chart)
{
    QList<QLineSeries *> lines;
    for (QAbstractSeries *s : chart->series()) {
        if (auto *line = qobject_cast<QLineSeries *>(s); line && s->type() == QAbstractSeries::SeriesTypeLine)
            lines << line;
    }
    return lines;
}

} // namespace

class GrowthChartTest : public QObject
{
    Q_OBJECT

private slots:
    void historyOldestFirstThenNow()
    {
        const auto file = childWithHistory();
        store::Database db(file->path());
        const evaluation::GrowthHistory history = evaluation::growthHistory(db, 1, QStringLiteral("2025-3-1"));
        QCOMPARE(history.name, QStringLiteral("王小明"));
        QCOMPARE(history.points.size(), 3);
        QCOMPARE(history.points.at(0).date, QStringLiteral("2024-03-01"));
        QCOMPARE(history.points.at(0).months, 34);
        QCOMPARE(*history.points.at(1).weight, 15.5);
        QCOMPARE(history.points.at(2).months, 46);
        QCOMPARE(*history.points.at(2).height, 104.0);
        QVERIFY(qAbs(*history.points.at(2).bmi - 15.1 / (1.04 * 1.04)) < 1e-9);
        // Kept today already: no second point for today.
        QCOMPARE(evaluation::growthHistory(db, 1, QStringLiteral("2024-9-1")).points.size(), 2);
        QCOMPARE(failureOf([&] { evaluation::growthHistory(db, 99, QStringLiteral("2025-3-1")); }), QStringLiteral("没有编号为 99 的儿童"));
    }

    // Sex and birth month are read as the report reads them: trimmed, and
    // where they do not read, the chart says why instead of drawing lines.
    void sexAndBirth_readAsTheReportReadsThem_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("says"); // empty: drawn, against the girls' lines
        QTest::newRow("trailing space") << QStringLiteral("女 ") << QStringLiteral("2021-8") << QString();
        QTest::newRow("unknown sex") << QStringLiteral("F") << QStringLiteral("2021-8") << QStringLiteral("性别“F”不是“男”或“女”");
        QTest::newRow("no sex") << QString() << QStringLiteral("2021-8") << QStringLiteral("性别为空");
        QTest::newRow("no birth month") << QStringLiteral("女") << QString() << QStringLiteral("出生年月为空");
        QTest::newRow("birth month no date") << QStringLiteral("女") << QStringLiteral("2021-13") << QStringLiteral("出生年月“2021-13”不是有效的年月");
    }
    void sexAndBirth_readAsTheReportReadsThem()
    {
        QFETCH(QString, sex);
        QFETCH(QString, birth);
        QFETCH(QString, says);
        const auto file = childWithHistory();
        file->exec(QStringLiteral("UPDATE dat SET 性别 = ?, 出生年月 = ? WHERE 编号 = 2"), {sex, birth});
        store::Database db(file->path());
        if (!says.isEmpty()) {
            const QString failure = failureOf([&] { ui::growthChartOf(db, 2); });
            QVERIFY2(failure.contains(QStringLiteral("不能画编号为 2 的儿童（李丽）的生长曲线")) && failure.contains(says), qPrintable(failure));
            return;
        }
        const evaluation::GrowthHistory history = evaluation::growthHistory(db, 2, QStringLiteral("2025-3-1"));
        QVERIFY(history.girl());
        QVERIFY(ui::growthChartOf(db, 2)->title().contains(QStringLiteral("性别：\u2068女\u2069")));
    }

    // Whatever is stored, the chart is drawn at the standard's scale (a
    // grams-sized scale once took a minute and gigabytes): a value far off it is drawn at the edge and named, one out of
    // reason is left out and named.
    void absurdValues_boundedAndNamed_data()
    {
        QTest::addColumn<QVariant>("weight");
        QTest::addColumn<QString>("note");
        QTest::newRow("grams") << QVariant(20000) << QStringLiteral("体重“20000”不在 0.5～200 之间，没有画出");
        QTest::newRow("two hundred thousand") << QVariant(200000) << QStringLiteral("体重“200000”不在 0.5～200 之间，没有画出");
        QTest::newRow("heavy but possible") << QVariant(90) << QStringLiteral("体重 90.0 超出图的范围，画在边上");
    }
    void absurdValues_boundedAndNamed()
    {
        QFETCH(QVariant, weight);
        QFETCH(QString, note);
        const auto file = childWithHistory();
        file->exec(QStringLiteral("UPDATE checkups SET weight = ? WHERE child_id = 1 AND date = '2024-09-01'"), {weight});
        store::Database db(file->path());
        const std::unique_ptr<ui::GrowthChartScene> scene = ui::growthChartOf(db, 1);
        QImage image(1500, 760, QImage::Format_RGB32);
        QPainter painter(&image);
        scene->paint(painter, image.rect());
        painter.end();
        const QString notes = scene->notes().join(QLatin1Char('|'));
        QVERIFY2(notes.contains(QStringLiteral("2024-09-01 的") ) && notes.contains(note), qPrintable(notes));
        for (QGraphicsItem *item : scene->items()) {
            if (auto *chart = dynamic_cast<QChart *>(item); chart && chart->title().contains(QStringLiteral("体重"))) {
                const auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
                QVERIFY2(axis->max() < 60, qPrintable(QString::number(axis->max())));
            }
        }
    }

    // A name with a right-to-left override turns only itself in the title.
    void namesIsolatedInTheTitle()
    {
        const auto file = childWithHistory();
        file->exec(QStringLiteral("UPDATE dat SET 姓名 = ? WHERE 编号 = 1"), {QStringLiteral("小\u202e明")});
        store::Database db(file->path());
        const QString title = ui::growthChartOf(db, 1)->title();
        QVERIFY2(title.contains(QStringLiteral("\u2068小\u202e明\u2069")), qPrintable(title));
    }

    // Three charts; the standard's seven lines, whole for weight and broken
    // at 24 months for height and BMI; the child's points joined in order.
    void chartOfTheLinesAndThePoints()
    {
        const auto file = childWithHistory();
        store::Database db(file->path());
        const std::unique_ptr<ui::GrowthChartScene> scene = ui::growthChartOf(db, 1);
        QVERIFY(scene->title().contains(QStringLiteral("王小明")));
        QVERIFY(scene->title().contains(QStringLiteral("中一班")));
        QVERIFY(scene->title().contains(QStringLiteral("WS/T 423—2022")));
        QList<QChart *> charts;
        for (QGraphicsItem *item : scene->items()) {
            if (auto *chart = dynamic_cast<QChart *>(item))
                charts << chart;
        }
        QCOMPARE(charts.size(), 3);
        std::sort(charts.begin(), charts.end(), [](QChart *a, QChart *b) { return a->pos().x() < b->pos().x(); });
        const store::GrowthLines lines = store::readGrowthLines(db);
        for (int i = 0; i < 3; ++i) {
            const QList<QLineSeries *> series = linesOf(charts.at(i));
            const int pieces = i == 0 ? 1 : 2;
            QCOMPARE(series.size(), 7 * pieces + 1);
            // The median of the first piece, month by month, from the database's lines.
            const QLineSeries *median = series.at(3 * pieces);
            QCOMPARE(median->at(0).x(), 0.0);
            QCOMPARE(median->at(12).y(), (*lines.at(store::GrowthLines::Measure(i), false, 12))[3]);
            QCOMPARE(median->at(median->count() - 1).x(), i == 0 ? 83.0 : 23.0);
            if (pieces == 2)
                QCOMPARE(series.at(3 * pieces + 1)->at(0).x(), 24.0);
            const QLineSeries *child = series.last();
            QCOMPARE(child->count(), int(evaluation::growthHistory(db, 1, evaluation::todayText()).points.size()));
        }
    }

    // Written as PNG and PDF; the PDF's text names the child.
    void writtenAsPngAndPdf()
    {
        const auto file = childWithHistory();
        store::Database db(file->path());
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("曲线.png"));
        ui::writeGrowthChart(db, 1, png, true);
        QImage image(png);
        QVERIFY(image.width() > 1000);
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2) != QColor() );
        const QString pdf = dir.filePath(QStringLiteral("曲线.pdf"));
        ui::writeGrowthChart(db, 1, pdf, false);
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
            TAVRISK_NEEDS("pdftotext is missing (scripts/setup installs poppler-utils)");
        const QString text = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("王小明")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("年龄别体重")));
        QVERIFY(text.contains(QStringLiteral("中位数")));
    }

    // Ctrl+G on the grid's current child, a double-click in the follow-up
    // list; the dialog saves and prints.
    // The kept check-ups stand under the chart; one typed in wrong is
    // deleted after a question naming its date (Cancel by default);
    // cancelled, nothing changes.
    void keptCheckups_shownAndDeleted()
    {
        const auto file = childWithHistory();
        store::Database db(file->path());
        RecordingDialogs dialogs;
        ui::GrowthChartDialog chart(db, 1, &dialogs);
        QTableWidget *table = chart.checkupTable();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2024-03-01"));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("15.5"));

        QPushButton *remove = chart.findChild<QPushButton *>(QStringLiteral("ChartDeleteCheckup"));
        table->setCurrentCell(-1, -1);
        remove->click();
        QCOMPARE(dialogs.informations.size(), 1); // nothing chosen: says so
        table->selectRow(1);
        dialogs.answer = false;
        remove->click();
        QCOMPARE(dialogs.questions.last(), QStringLiteral("删除 2024-09-01 的体检存档？删除后不能恢复。"));
        QCOMPARE(dialogs.cancelDefaults.last(), true);
        QCOMPARE(store::checkupsOf(db, 1).size(), 2);
        dialogs.answer = true;
        remove->click();
        QCOMPARE(store::checkupsOf(db, 1).size(), 1);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2024-03-01"));
        QVERIFY(dialogs.errors.isEmpty());
        QCOMPARE(failureOf([&] { store::deleteCheckup(db, 1, QStringLiteral("2024-09-01")); }),
                 QStringLiteral("编号 1 的儿童没有 2024-09-01 的体检存档（可能已被删除）"));
        // Deleted meanwhile by another program: said in the box over the chart.
        table->selectRow(0);
        store::deleteCheckup(db, 1, QStringLiteral("2024-03-01"));
        remove->click();
        QCOMPARE(dialogs.errors, QStringList{QStringLiteral("编号 1 的儿童没有 2024-03-01 的体检存档（可能已被删除）")});
        QCOMPARE(dialogs.errorParents.last(), &chart);
    }

    void openedFromTheWindow()
    {
        const auto file = childWithHistory();
        RecordingDialogs dialogs;
        ui::MainWindow window(file->path(), &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.session().children().moveTo(1);
        window.childrenGrid()->setFocus();
        QTest::keyClick(window.childrenGrid(), Qt::Key_G, Qt::ControlModifier);
        QVERIFY(window.growthChart());
        QVERIFY(window.growthChart()->scene()->title().contains(QStringLiteral("李丽")));
        QVERIFY(window.growthChart()->isVisible());
        const QDir folder(QCoreApplication::applicationDirPath());
        QVERIFY(window.growthChart()->grab().save(folder.filePath(QStringLiteral("growthchart.png"))));

        QTemporaryDir dir;
        dialogs.saveAs = dir.filePath(QStringLiteral("c.png"));
        window.growthChart()->findChild<QPushButton *>(QStringLiteral("ChartPng"))->click();
        QVERIFY(QFileInfo(dialogs.saveAs).size() > 0);
        window.growthChart()->findChild<QPushButton *>(QStringLiteral("ChartPrint"))->click();
        QCOMPARE(dialogs.printed, 1);
        window.growthChart()->findChild<QPushButton *>(QStringLiteral("ChartClose"))->click();
        QTRY_VERIFY(!window.growthChart());

        ui::HealthReportPage *page = window.reportPage();
        page->cutoffEdit()->setText(QStringLiteral("2025-3-1"));
        page->reportButton()->click();
        QTableWidget *list = page->followUpTable();
        int row = -1;
        for (int r = 0; r < list->rowCount(); ++r) {
            if (list->item(r, 0)->text() == QStringLiteral("1"))
                row = r;
        }
        QVERIFY2(row >= 0, "the boy whose weight fell is listed");
        QVERIFY(list->item(row, 13)->text().contains(QStringLiteral("体重下降")));
        emit list->cellDoubleClicked(row, 2);
        QVERIFY(window.growthChart());
        QVERIFY(window.growthChart()->scene()->title().contains(QStringLiteral("王小明")));
        QVERIFY(dialogs.errors.isEmpty());
    }
};

QTEST_MAIN(GrowthChartTest)
#include "tst_growthchart.moc"
