#include "support.h"

#include "evaluation/archive.h"
#include "store/checkups.h"
#include "store/childchecks.h"
#include "store/records/querytext.h"
#include "store/records/session.h"

#include <QDate>

using namespace testsupport;

class ArchiveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_file;
    std::unique_ptr<store::Session> m_session;

    void open()
    {
        m_file = std::make_unique<TempDatabase>();
        m_file->addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 98.0},
                             {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2021-6"), QVariant(), QVariant()},
                             {QStringLiteral("大一班"), QStringLiteral("丙"), QStringLiteral("女"), QStringLiteral("2019-6"), 13.0, 110.0}});
        m_session = std::make_unique<store::Session>();
        m_session->open(m_file->path());
    }
    int archive(const QString &cutoff)
    {
        return evaluation::archiveCheckups(m_session->children(), *m_session->database(),
                                           evaluation::readReference(*m_session->database()), cutoff)
            .kept;
    }
    QStringList kept()
    {
        store::Database db(m_file->path());
        QSqlQuery q = db.prepare(QStringLiteral("SELECT child_id, date, name, weight, findings FROM checkups ORDER BY child_id, date"));
        db.exec(q);
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int c = 0; c < 5; ++c)
                values << (q.value(c).typeId() == QMetaType::Double ? QString::number(q.value(c).toDouble(), 'f', 1) : q.value(c).toString());
            rows << values.join(QLatin1Char(' '));
        }
        return rows;
    }

    // 甲 (编号 1) as the follow-up list at 2025-3-1 has it; none where not listed.
    std::optional<evaluation::FollowUp> listedFirstChild()
    {
        const QString cutoff = QStringLiteral("2025-3-1");
        std::optional<evaluation::FollowUp> first;
        evaluation::makeHealthReport(m_session->children(), evaluation::readReference(*m_session->database(), cutoff), cutoff,
                                     [&](const evaluation::FollowUp &child) {
                                         if (child.id == 1)
                                             first = child;
                                     });
        return first;
    }

private slots:
    // Children with a measure are kept, dated at the cut-off; the same date
    // again replaces, another date adds; a deleted child's records stay.
    void archiveOnOneAndTwoDates()
    {
        open();
        QCOMPARE(archive(QStringLiteral("2025-3-1")), 2); // 乙 has no measure
        QCOMPARE(kept(), (QStringList{QStringLiteral("1 2025-03-01 甲 15.0 "), QStringLiteral("3 2025-03-01 丙 13.0 低体重（重度）、消瘦（重度）")}));
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 14.6 WHERE 编号 = 1"));
        m_session->children().refresh();
        QCOMPARE(archive(QStringLiteral("2025-03-01")), 2);
        QCOMPARE(kept().first(), QStringLiteral("1 2025-03-01 甲 14.6 "));
        QCOMPARE(kept().size(), 2);
        QCOMPARE(archive(QStringLiteral("2025-9-1")), 2);
        QCOMPARE(kept().size(), 4);

        m_session->children().moveTo(0);
        m_session->children().remove();
        const QList<store::Checkup> history = store::checkupsOf(*m_session->database(), 1);
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).date, QStringLiteral("2025-03-01"));
        QCOMPARE(history.at(1).date, QStringLiteral("2025-09-01"));
        QCOMPARE(history.at(0).months, 46);
        QCOMPARE(history.at(0).className, QStringLiteral("小一班"));
    }

    // The follow-up list compares with the latest check-up kept before the
    // cut-off: a fall in weight lists the child even without a finding, a
    // fall in height is shown too.
    void followUpComparesWithTheLastCheckup_data()
    {
        QTest::addColumn<double>("weight");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("sinceLast"); // empty: 甲 is not listed
        QTest::newRow("grew") << 15.6 << 101.0 << QString();
        QTest::newRow("weight fell") << 14.6 << 101.1 << QStringLiteral("体重 6 个月减少 0.4 kg，身高 6 个月增加 3.1 cm，体重下降");
        QTest::newRow("height fell") << 15.2 << 97.5 << QStringLiteral("体重 6 个月增加 0.2 kg，身高 6 个月减少 0.5 cm，身高下降");
        // A fall within what a scale and clothing make (0.2 kg) is no 体重下降.
        QTest::newRow("both fell, the weight within the scale's error")
            << 14.9 << 97.9 << QStringLiteral("体重 6 个月减少 0.1 kg，身高 6 个月减少 0.1 cm，体重不增、身高下降");
        // The check-up compared with was kept six months before.
        // Six months without growing: 身高不增 too.
        QTest::newRow("unchanged") << 15.0 << 98.0 << QStringLiteral("体重 6 个月没有增加，身高 6 个月没有增加，体重不增、身高不增");
    }
    void followUpComparesWithTheLastCheckup()
    {
        QFETCH(double, weight);
        QFETCH(double, height);
        QFETCH(QString, sinceLast);
        open();
        archive(QStringLiteral("2024-9-1"));
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 99 WHERE 编号 = 1"));
        m_session->children().refresh();
        archive(QStringLiteral("2025-6-1")); // after the cut-off below: not the one compared with
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = ?, 身高 = ? WHERE 编号 = 1"), {weight, height});
        m_session->children().refresh();
        const std::optional<evaluation::FollowUp> first = listedFirstChild();
        if (sinceLast.isEmpty()) {
            QVERIFY(!first);
        } else {
            QVERIFY(first);
            QCOMPARE(first->sinceLast, sinceLast);
            QCOMPARE(first->result.resultText(), QString());
        }
    }

    // 体重不增: the weight has not risen since a check-up kept two months or
    // more before the cut-off (a fall since the last one is 体重下降 alone).
    void weightNotRisen_sinceTwoMonthsBefore_data()
    {
        QTest::addColumn<QStringList>("keptOn"); // dates, each kept with the weight below
        QTest::addColumn<QList<double>>("keptWeights");
        QTest::addColumn<double>("weight"); // at the cut-off 2025-3-1
        QTest::addColumn<QString>("sinceLast"); // empty: 甲 is not listed
        QTest::newRow("same as three months before") << QStringList{QStringLiteral("2024-12-1")} << QList<double>{15.0} << 15.0
                                                     << QStringLiteral("体重 3 个月没有增加，身高 3 个月没有增加，体重不增");
        QTest::newRow("same as two months before to the day") << QStringList{QStringLiteral("2025-1-1")} << QList<double>{15.0} << 15.0
                                                               << QStringLiteral("体重 2 个月没有增加，身高 2 个月没有增加，体重不增");
        QTest::newRow("same as a month and a half before") << QStringList{QStringLiteral("2025-1-15")} << QList<double>{15.0} << 15.0
                                                           << QString();
        QTest::newRow("fell within the scale's error: 体重不增") << QStringList{QStringLiteral("2024-12-1")} << QList<double>{15.0} << 14.8
                                                            << QStringLiteral("体重 3 个月减少 0.2 kg，身高 3 个月没有增加，体重不增");
        QTest::newRow("fell beyond it: only 体重下降") << QStringList{QStringLiteral("2024-12-1")} << QList<double>{15.0} << 14.7
                                                  << QStringLiteral("体重 3 个月减少 0.3 kg，身高 3 个月没有增加，体重下降");
        QTest::newRow("rose since, but not since three months")
            << QStringList{QStringLiteral("2024-12-1"), QStringLiteral("2025-2-1")} << QList<double>{15.0, 14.8} << 15.0
            << QStringLiteral("体重 1 个月增加 0.2 kg，身高 1 个月没有增加，体重不增");
        QTest::newRow("rose") << QStringList{QStringLiteral("2024-12-1")} << QList<double>{14.5} << 14.6 << QString();
        // The last check-up is the latest kept before the cut-off, never one
        // kept on the cut-off itself.
        QTest::newRow("one kept on the cut-off is not the last")
            << QStringList{QStringLiteral("2024-9-1"), QStringLiteral("2025-3-1")} << QList<double>{15.5, 14.0} << 15.0
            << QStringLiteral("体重 6 个月减少 0.5 kg，身高 6 个月没有增加，体重下降、身高不增");
    }
    void weightNotRisen_sinceTwoMonthsBefore()
    {
        QFETCH(QStringList, keptOn);
        QFETCH(QList<double>, keptWeights);
        QFETCH(double, weight);
        QFETCH(QString, sinceLast);
        open();
        for (qsizetype i = 0; i < keptOn.size(); ++i) {
            m_file->exec(QStringLiteral("UPDATE dat SET 体重 = ? WHERE 编号 = 1"), {keptWeights.at(i)});
            m_session->children().refresh();
            archive(keptOn.at(i));
        }
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = ? WHERE 编号 = 1"), {weight});
        m_session->children().refresh();
        const std::optional<evaluation::FollowUp> first = listedFirstChild();
        QCOMPARE(first ? first->sinceLast : QString(), sinceLast);
    }

    // A database of an older version, opened to write, is brought up to date
    // and can keep a check-up at once: no table the archive and the report
    // need is forgotten by the upgrade.
    void archiveOnAnUpgradedDatabase_data()
    {
        QTest::addColumn<QString>("version"); // empty: no meta table at all
        QTest::addColumn<QStringList>("missing");
        const QStringList sinceTwo{QStringLiteral("thresholds"), QStringLiteral("checkups"), QStringLiteral("child_checks"),
                                   QStringLiteral("finding_words")};
        QTest::newRow("children and norms alone") << QString() << (QStringList{QStringLiteral("meta"), QStringLiteral("growth_lines")} + sinceTwo);
        QTest::newRow("version 1") << QStringLiteral("1") << (QStringList{QStringLiteral("growth_lines")} + sinceTwo);
        QTest::newRow("version 2") << QStringLiteral("2") << sinceTwo;
        QTest::newRow("version 3") << QStringLiteral("3") << QStringList{QStringLiteral("child_checks"), QStringLiteral("finding_words")};
    }
    void archiveOnAnUpgradedDatabase()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, missing);
        TAVRISK_NOT_IN_DISTRICT("a district's tables are upgraded by its owner");
        m_file = std::make_unique<TempDatabase>();
        m_file->addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 98.0}});
        for (const QString &table : missing)
            m_file->exec(QStringLiteral("DROP TABLE %1").arg(table));
        if (!version.isEmpty())
            m_file->exec(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'schema_version'"), {version});
        m_session = std::make_unique<store::Session>();
        m_session->open(m_file->path());
        QCOMPARE(archive(QStringLiteral("2025-3-1")), 1);
        QCOMPARE(store::checkupsOf(*m_session->database(), 1).size(), 1);
        store::saveChildCheck(*m_session->database(), 1, {1, {}});
        const std::optional<evaluation::FollowUp> first = listedFirstChild();
        QVERIFY(first);
        QCOMPARE(first->result.resultText(), QStringLiteral("龋齿"));
    }

    // A kept value the report would not read (1460 typed for 14.6) stays as
    // typed, but is neither compared with nor a BMI.
    void outOfReasonKeptValue_notComparedWith()
    {
        open();
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 1460 WHERE 编号 = 1"));
        m_session->children().refresh();
        archive(QStringLiteral("2024-9-1"));
        QCOMPARE(kept().first(), QStringLiteral("1 2024-09-01 甲 1460.0 体重“1460”不在 0.5～200 之间，这一项未评估"));
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 14.6, 身高 = 99 WHERE 编号 = 1"));
        m_session->children().refresh();
        const QString cutoff = QStringLiteral("2025-3-1");
        QList<evaluation::FollowUp> listed;
        evaluation::makeHealthReport(m_session->children(), evaluation::readReference(*m_session->database(), cutoff), cutoff,
                                     [&](const evaluation::FollowUp &child) { listed << child; });
        QVERIFY(std::none_of(listed.begin(), listed.end(), [](const evaluation::FollowUp &c) { return c.id == 1; }));
        evaluation::ChildRows rows(m_session->children());
        const evaluation::Reference reference = evaluation::readReference(*m_session->database(), cutoff);
        evaluation::Classifier classifier(reference, evaluation::parseDate(cutoff)); // keeps a reference to it
        const evaluation::FollowUp child = rows.read(0, classifier);
        QCOMPARE(child.sinceLast, QStringLiteral("身高 6 个月增加 1.0 cm，上次体重“1460”不在 0.5～200 之间，未比较"));
        QVERIFY(!child.weightFell);
    }

    // An archive date in the future, or one at which no child of the view
    // can be assessed (before they were born), is refused and keeps nothing.
    void archiveDateNobodyCanBeAssessedAt_refused_data()
    {
        QTest::addColumn<QString>("cutoff");
        QTest::addColumn<QString>("says");
        QTest::newRow("before every birth") << QStringLiteral("2015-9-1") << QStringLiteral("没有一名能评价（例如：出生年月晚于截止日期）");
        QTest::newRow("twenty years on") << QStringLiteral("2045-9-1") << QStringLiteral("晚于今天");
        QTest::newRow("tomorrow") << QDate::currentDate().addDays(1).toString(Qt::ISODate) << QStringLiteral("晚于今天");
        QTest::newRow("some children can be assessed") << QStringLiteral("2026-7-1") << QString(); // 乙 and 甲 are still five
    }
    void archiveDateNobodyCanBeAssessedAt_refused()
    {
        QFETCH(QString, cutoff);
        QFETCH(QString, says);
        open();
        if (says.isEmpty()) {
            QCOMPARE(archive(cutoff), 2);
            return;
        }
        const QString failure = failureOf([&] { archive(cutoff); });
        QVERIFY2(failure.contains(says), qPrintable(failure));
        QCOMPARE(kept(), QStringList());
    }

    // Graduates stay in the database but not in the kindergarten's counts or
    // check-ups; asked for by their class, they are reported.
    void graduates_passedOverUnlessAskedFor()
    {
        open();
        m_file->exec(QStringLiteral("UPDATE dat SET 班级 = '已毕业' WHERE 编号 = 3"));
        m_session->children().refresh();
        const auto report = [&] {
            return evaluation::makeHealthReport(m_session->children(), evaluation::readReference(*m_session->database()), QStringLiteral("2025-3-1"), {});
        };
        QCOMPARE(report().total.enrolled, 2);
        QCOMPARE(report().classes.size(), 1);
        QCOMPARE(archive(QStringLiteral("2025-3-1")), 1);
        m_session->children().setFilter(store::filterText(QStringLiteral("班级"), QStringLiteral("已毕业")));
        m_session->children().setFiltered(true);
        QCOMPARE(report().total.enrolled, 1);
        QCOMPARE(report().classes.first().name, QStringLiteral("已毕业"));
        m_session->children().setFilter(store::filterText(QStringLiteral("班级"), QStringLiteral("已毕业"), true));
        QCOMPARE(m_session->children().rowCount(), 2);
    }

    // A refused record keeps nothing of the archive, and the old records stay.
    void refusedArchiveKeepsNothing()
    {
        open();
        archive(QStringLiteral("2025-3-1"));
        const QStringList before = kept();
        m_file->refuse(QStringLiteral("INSERT ON checkups"), QStringLiteral("NEW.child_id = 3"), QStringLiteral("refused"));
        QVERIFY(failureOf([&] { archive(QStringLiteral("2025-9-1")); }).contains(QStringLiteral("refused")));
        QCOMPARE(kept(), before);
        QVERIFY(failureOf([&] { archive(QStringLiteral("2025-2-30")); }).contains(QStringLiteral("2025-2-30")));
        QCOMPARE(kept(), before);
    }
};

QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
