#include "support.h"

#include "evaluation/checkuptasks.h"
#include "store/checkups.h"
#include "store/childchecks.h"
#include "store/base/values.h"
#include "store/records/session.h"
#include "store/schemacheck.h"

#include <QDate>

using namespace testsupport;
using evaluation::Finding;
using store::MeasureGroup;

// A term of check-ups as a kindergarten's health worker goes through it:
// each value typed is dated with the day of the check-up it was typed for,
// and a report counts only what its round took.
class RoundsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_file;
    std::unique_ptr<store::Session> m_session;

    store::RecordSet &children() { return m_session->children(); }

    int rowOf(qint64 id)
    {
        for (int row = 0; children().hasRow(row); ++row) {
            if (children().rowId(row) == id)
                return row;
        }
        qFatal("no child %lld", id);
    }

    // Types values into a child's row of the grid, as measured on day.
    void type(qint64 id, const QDate &day, const QList<std::pair<QString, QString>> &values)
    {
        children().setMeasureDay(day);
        children().moveTo(rowOf(id));
        children().edit();
        for (const auto &[column, text] : values)
            children().field(column).setText(text);
        children().post();
    }
    void measure(qint64 id, const QDate &day, const QString &weight, const QString &height)
    {
        type(id, day, {{store::schema::kWeight, weight}, {store::schema::kHeight, height}});
    }
    // A new child, measured as it joins.
    qint64 join(const QString &name, const QString &sex, const QDate &day)
    {
        children().setMeasureDay(day);
        children().append();
        const QList<std::pair<QString, QString>> values{{store::schema::kClass, QStringLiteral("小一班")},
                                                         {store::schema::kName, name},
                                                         {store::schema::kSex, sex},
                                                         {store::schema::kBirth, QStringLiteral("2022-3")},
                                                         {store::schema::kWeight, QStringLiteral("14.8")},
                                                         {store::schema::kHeight, QStringLiteral("99")}};
        for (const auto &[column, text] : values)
            children().field(column).setText(text);
        children().post();
        return children().rowId(children().currentIndex());
    }
    void teeth(qint64 id, int decayed, const QDate &day)
    {
        store::ChildCheck check = store::childCheckOf(*m_session->database(), id);
        check.decayedTeeth = decayed;
        store::saveChildCheck(*m_session->database(), id, check, MeasureGroup::Teeth, day);
    }
    void hearing(qint64 id, const QString &result, const QDate &day)
    {
        store::ChildCheck check = store::childCheckOf(*m_session->database(), id);
        check.hearing = result;
        store::saveChildCheck(*m_session->database(), id, check, MeasureGroup::Hearing, day);
    }

    struct Report
    {
        evaluation::HealthReport report;
        QMap<qint64, evaluation::FollowUp> listed;
        int tested(Finding f) const { return report.total.tested[size_t(f)]; }
    };
    Report report(const QString &cutoff, const QString &since = QString())
    {
        evaluation::Cutoff day(cutoff);
        day.setRoundStart(since);
        Report r;
        r.report = evaluation::reportChildren(*m_session, day, [&](const evaluation::FollowUp &child) { r.listed.insert(child.id, child); });
        return r;
    }
    evaluation::Archived archive(const QString &cutoff)
    {
        return evaluation::archiveChildren(*m_session, evaluation::Cutoff(cutoff));
    }

private slots:
    void init()
    {
        m_file = std::make_unique<TempDatabase>();
        // 甲 comes to every check-up; 乙 misses the second; 丙 leaves after the first.
        m_file->addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2022-3"), QVariant(), QVariant()},
                             {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2022-3"), QVariant(), QVariant()},
                             {QStringLiteral("小一班"), QStringLiteral("丙"), QStringLiteral("男"), QStringLiteral("2022-3"), QVariant(), QVariant()}});
        m_session = std::make_unique<store::Session>();
        m_session->open(m_file->path());
    }
    void cleanup()
    {
        m_session.reset();
        m_file.reset();
    }

    // Three check-ups of a term, each kept; between them a child leaves, one
    // joins, a blood test and a dentist's visit. Every count by hand.
    void aTermOfThreeCheckups()
    {
        const QDate first(2026, 3, 10), joined(2026, 4, 1), blood(2026, 4, 20), dentist(2026, 5, 5), second(2026, 5, 20),
            third(2026, 9, 15);
        // The first check-up: everyone weighed, teeth looked at, 甲's hearing screened.
        measure(1, first, QStringLiteral("15.0"), QStringLiteral("100"));
        measure(2, first, QStringLiteral("14.5"), QStringLiteral("99"));
        measure(3, first, QStringLiteral("15.5"), QStringLiteral("101"));
        for (qint64 id : {1, 2, 3})
            teeth(id, 0, first);
        hearing(1, store::kHearingPassed, first);
        Report r = report(QStringLiteral("2026-3-10"));
        QCOMPARE(r.report.total.enrolled, 3);
        QCOMPARE(r.report.total.examined, 3);
        QCOMPARE(r.tested(Finding::DecayedTeeth), 3);
        QCOMPARE(r.tested(Finding::HearingFailed), 1);
        QVERIFY(r.listed.isEmpty());
        evaluation::Archived kept = archive(QStringLiteral("2026-3-10"));
        QCOMPARE(kept.children, 3);
        QCOMPARE(kept.absent, 0);

        // 丙 leaves; 丁 joins, measured on the day; a blood test misses 乙;
        // the dentist sees 甲 alone; the second check-up misses 乙.
        children().moveTo(rowOf(3));
        children().remove();
        const qint64 newcomer = join(QStringLiteral("丁"), QStringLiteral("女"), joined);
        type(1, blood, {{store::schema::kHaemoglobin, QStringLiteral("121")}});
        type(newcomer, blood, {{store::schema::kHaemoglobin, QStringLiteral("118")}});
        teeth(1, 1, dentist);
        measure(1, second, QStringLiteral("15.4"), QStringLiteral("102"));
        measure(newcomer, second, QStringLiteral("15.1"), QStringLiteral("100.5"));

        r = report(QStringLiteral("2026-5-20"));
        QCOMPARE(r.report.total.enrolled, 3); // 甲, 乙, 丁
        QCOMPARE(r.report.total.examined, 2); // 乙 was not weighed
        QCOMPARE(r.tested(Finding::Anaemic), 2);
        QCOMPARE(r.tested(Finding::DecayedTeeth), 1); // 甲, by the dentist
        QCOMPARE(r.report.total.found[size_t(Finding::DecayedTeeth)], 1);
        QCOMPARE(r.tested(Finding::HearingFailed), 0); // 甲's screening is the first round's
        QCOMPARE(r.listed.keys(), (QList<qint64>{1, 2}));
        // 乙 is listed for what the round took of others, with the day of
        // what she still has; her weight is no 体重不增.
        const evaluation::FollowUp &absent = r.listed.value(2);
        QCOMPARE(absent.result.resultText(),
                 QStringLiteral("体重身高未检（现有值测于 2026-03-10）；龋齿未检（现有值测于 2026-03-10）"));
        QVERIFY(!absent.weightStill);
        QCOMPARE(absent.sinceLast, QString());
        QVERIFY(store::isBlank(absent.weight));
        // Growth since the first check-up: 甲 alone was measured both times
        // (丁 joined after it), +2.0 cm and +0.4 kg in 71 days.
        const evaluation::GrowthCounts &growth = r.report.total.growth;
        QCOMPARE(growth.compared, 1);
        QCOMPARE(growth.heightGained, 1);
        QCOMPARE(growth.medianHeightPerMonth(), std::optional<double>(0.86));
        QCOMPARE(growth.medianWeightPerMonth(), std::optional<double>(0.17));
        // Given a first day, the round is what was taken since it.
        r = report(QStringLiteral("2026-5-20"), QStringLiteral("2026-3-1"));
        QCOMPARE(r.report.total.examined, 3);
        QCOMPARE(r.tested(Finding::DecayedTeeth), 2);
        QCOMPARE(r.tested(Finding::HearingFailed), 1);

        kept = archive(QStringLiteral("2026-5-20"));
        QCOMPARE(kept.children, 2);
        QCOMPARE(kept.absent, 1);
        QVERIFY(evaluation::archivedText(kept).contains(QStringLiteral("1 名儿童这一轮什么也没有测")));

        // The third check-up weighs everyone; nothing else is taken.
        measure(1, third, QStringLiteral("16.0"), QStringLiteral("104"));
        measure(2, third, QStringLiteral("15.6"), QStringLiteral("103"));
        measure(newcomer, third, QStringLiteral("15.8"), QStringLiteral("103.5"));
        r = report(QStringLiteral("2026-9-15"));
        QCOMPARE(r.report.total.enrolled, 3);
        QCOMPARE(r.report.total.examined, 3);
        // 甲 and 丁 against the second check-up (118 days), 乙 against the
        // first, the last that measured her (189 days): per month 0.52, 0.77
        // and 0.64 cm, 0.15, 0.18 and 0.18 kg.
        QCOMPARE(r.report.total.growth.compared, 3);
        QCOMPARE(r.report.total.growth.weightGained, 3);
        QCOMPARE(r.report.total.growth.medianHeightPerMonth(), std::optional<double>(0.64));
        QCOMPARE(r.report.total.growth.medianWeightPerMonth(), std::optional<double>(0.18));
        QCOMPARE(r.tested(Finding::Anaemic), 0);
        QCOMPARE(r.tested(Finding::DecayedTeeth), 0);
        QVERIFY(r.listed.isEmpty());
        kept = archive(QStringLiteral("2026-9-15"));
        QCOMPARE(kept.children, 3);
        QCOMPARE(kept.absent, 0);

        // What each kept check-up holds: the measures of its round, each with its day.
        const QList<store::Checkup> history1 = store::checkupsOf(*m_session->database(), 1);
        QCOMPARE(history1.size(), 3);
        QCOMPARE(history1.at(0).check.decayedTeeth, std::optional<int>(0));
        QCOMPARE(history1.at(0).check.hearing, store::kHearingPassed);
        QCOMPARE(history1.at(0).check.day(MeasureGroup::Hearing), first);
        QCOMPARE(history1.at(1).haemoglobin.toString(), QStringLiteral("121"));
        QCOMPARE(history1.at(1).check.day(MeasureGroup::Haemoglobin), blood);
        QCOMPARE(history1.at(1).check.decayedTeeth, std::optional<int>(1));
        QCOMPARE(history1.at(1).check.day(MeasureGroup::Teeth), dentist);
        QCOMPARE(history1.at(1).check.day(MeasureGroup::Growth), second);
        QCOMPARE(history1.at(1).check.hearing, QString());
        QVERIFY(store::isBlank(history1.at(2).haemoglobin));
        QCOMPARE(history1.at(2).check.decayedTeeth, std::nullopt);
        QStringList datesOfTwo;
        for (const store::Checkup &c : store::checkupsOf(*m_session->database(), 2))
            datesOfTwo << c.date;
        QCOMPARE(datesOfTwo, (QStringList{QStringLiteral("2026-03-10"), QStringLiteral("2026-09-15")}));
        QCOMPARE(store::checkupsOf(*m_session->database(), 3).size(), 1); // 丙's stays after she left
    }

    // The round's edges, one day either side: a value taken on its first
    // day is the round's, one taken the day before is not; a group the round
    // took only on its first day is still one it took; a check-up kept six
    // months to the day before the cut-off is the one 身高不增 looks back to.
    void roundEdges_oneDayEitherSide_data()
    {
        QTest::addColumn<QDate>("taken"); // 甲's weight and height, and 乙's haemoglobin
        QTest::addColumn<bool>("inRound");
        QTest::newRow("on the day after the kept check-up") << QDate(2026, 3, 11) << true;
        QTest::newRow("on the kept check-up's day") << QDate(2026, 3, 10) << false;
    }
    void roundEdges_oneDayEitherSide()
    {
        QFETCH(QDate, taken);
        QFETCH(bool, inRound);
        measure(3, QDate(2026, 3, 10), QStringLiteral("15.5"), QStringLiteral("101"));
        archive(QStringLiteral("2026-3-10"));
        measure(1, taken, QStringLiteral("15.0"), QStringLiteral("100"));
        type(2, taken, {{store::schema::kHaemoglobin, QStringLiteral("118")}});
        const Report r = report(QStringLiteral("2026-5-20"));
        QCOMPARE(r.report.total.examined, inRound ? 1 : 0);
        QCOMPARE(r.tested(Finding::Anaemic), inRound ? 1 : 0);
        // 丙 was weighed at the kept check-up only: 未检 where the round weighed someone.
        QCOMPARE(r.listed.value(3).result.notTaken.isEmpty(), !inRound);
        // The round given as starting on the day taken (丙 too, where that is
        // the kept check-up's day), and the day after.
        QCOMPARE(report(QStringLiteral("2026-5-20"), taken.toString(Qt::ISODate)).report.total.examined, inRound ? 1 : 2);
        QCOMPARE(report(QStringLiteral("2026-5-20"), taken.addDays(1).toString(Qt::ISODate)).report.total.examined, 0);
    }

    // 身高不增 looks back to a check-up kept six months or more before the
    // cut-off: to the day, and not a day less.
    void heightNotGrown_sixMonthsToTheDay_data()
    {
        QTest::addColumn<QString>("cutoff");
        QTest::addColumn<bool>("still");
        QTest::newRow("six months to the day") << QStringLiteral("2026-7-10") << true;
        QTest::newRow("a day less") << QStringLiteral("2026-7-9") << false;
    }
    void heightNotGrown_sixMonthsToTheDay()
    {
        QFETCH(QString, cutoff);
        QFETCH(bool, still);
        measure(1, QDate(2026, 1, 10), QStringLiteral("15.0"), QStringLiteral("100"));
        archive(QStringLiteral("2026-1-10"));
        measure(1, QDate(2026, 7, 1), QStringLiteral("16.0"), QStringLiteral("100"));
        QCOMPARE(report(cutoff).listed.value(1).heightStill, still);
    }

    // Teeth looked at on a day of the round make a check-up to keep; teeth
    // typed before days were kept do not (as before).
    void archive_keepsAChildWhoseTeethAloneWereLookedAt()
    {
        m_file->exec(QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth) VALUES (2, 1)"));
        teeth(1, 0, QDate(2026, 3, 5));
        const evaluation::Archived kept = archive(QStringLiteral("2026-3-10"));
        QCOMPARE(kept.children, 1);
        QCOMPARE(kept.absent, 2);
        QCOMPARE(store::checkupsOf(*m_session->database(), 1).first().check.day(MeasureGroup::Teeth), QDate(2026, 3, 5));
    }

    // A child is compared with the latest kept check-up that weighed him,
    // over the days between the two weighings; one that took only his blood
    // is passed over.
    void comparison_withTheLastCheckupThatTookTheMeasure()
    {
        measure(1, QDate(2026, 1, 10), QStringLiteral("15.0"), QStringLiteral("100"));
        archive(QStringLiteral("2026-1-10"));
        type(1, QDate(2026, 3, 2), {{store::schema::kHaemoglobin, QStringLiteral("120")}});
        QCOMPARE(archive(QStringLiteral("2026-3-2")).children, 1);
        QVERIFY(store::isBlank(store::checkupsOf(*m_session->database(), 1).last().weight));
        measure(1, QDate(2026, 4, 10), QStringLiteral("14.5"), QStringLiteral("101"));
        const Report r = report(QStringLiteral("2026-4-12"));
        QCOMPARE(r.listed.value(1).sinceLast, QStringLiteral("体重 3 个月减少 0.5 kg，身高 3 个月增加 1.0 cm，体重下降"));
        QCOMPARE(r.listed.value(1).result.notTaken, QStringList()); // no blood was taken this round
    }

    // 身高不增: no height gained since a check-up kept six months or more
    // before; the notice says over how long.
    void heightNotGrown_overSixMonths()
    {
        measure(1, QDate(2026, 1, 10), QStringLiteral("15.0"), QStringLiteral("100"));
        archive(QStringLiteral("2026-1-10"));
        measure(1, QDate(2026, 8, 1), QStringLiteral("16.0"), QStringLiteral("100"));
        const evaluation::FollowUp child = report(QStringLiteral("2026-8-1")).listed.value(1);
        QVERIFY(child.heightStill);
        QCOMPARE(child.heightStillFor, QStringLiteral("6 个月"));
        QCOMPARE(child.sinceLast, QStringLiteral("体重 6 个月增加 1.0 kg，身高 6 个月没有增加，身高不增"));
        QVERIFY(!report(QStringLiteral("2026-7-9")).listed.contains(1)); // less than six months after it
    }

    // A child who is 肥胖 is to lose weight: a weight that holds or falls is
    // shown, and flagged for no one.
    void obeseChild_notFlaggedForAWeightThatFalls()
    {
        measure(1, QDate(2026, 1, 10), QStringLiteral("22.0"), QStringLiteral("100"));
        archive(QStringLiteral("2026-1-10"));
        measure(1, QDate(2026, 4, 10), QStringLiteral("21.0"), QStringLiteral("101"));
        const evaluation::FollowUp child = report(QStringLiteral("2026-4-10")).listed.value(1);
        QVERIFY(child.result.found[size_t(Finding::Obese)]);
        QVERIFY(!child.weightFell && !child.weightStill);
        QCOMPARE(child.sinceLast, QStringLiteral("体重 3 个月减少 1.0 kg，身高 3 个月增加 1.0 cm"));
    }

    // Values typed before days were kept count as taken in every round: an
    // older database reports as it did, archive after archive.
    void undatedValues_countInEveryRound()
    {
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 15, 身高 = 100, 血色素 = '120'"));
        m_file->exec(QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth, hearing) VALUES (1, 2, '通过')"));
        children().refresh();
        QCOMPARE(archive(QStringLiteral("2026-3-10")).children, 3);
        // A later round with nothing typed since counts them all again.
        const Report r = report(QStringLiteral("2026-6-1"));
        QCOMPARE(r.report.total.examined, 3);
        QCOMPARE(r.tested(Finding::Anaemic), 3);
        QCOMPARE(r.tested(Finding::DecayedTeeth), 1);
        for (const evaluation::FollowUp &child : r.listed)
            QCOMPARE(child.result.notTaken, QStringList());
        QCOMPARE(archive(QStringLiteral("2026-6-1")).absent, 0);
    }

    // A database of the version before days were kept: read as it is, and
    // once upgraded, it reports and archives as it did (every value counts;
    // teeth alone make no check-up to keep).
    void earlierVersion_reportsAndArchivesAsBefore()
    {
        TAVRISK_NOT_IN_DISTRICT("a district is upgraded by its owner");
        m_session.reset();
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 15, 身高 = 100 WHERE 编号 <> 3"));
        m_file->exec(QStringLiteral("UPDATE dat SET 血色素 = '105' WHERE 编号 = 2"));
        m_file->exec(QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth, hearing) VALUES (1, 2, '通过'), (3, 0, NULL)"));
        m_file->exec(QStringLiteral("INSERT INTO checkups (child_id, date, weight, height) VALUES (1, '2026-01-05', 14.2, 97)"));
        for (const QString &table : {store::schema::kChildChecks, store::schema::kCheckups}) {
            for (const QString &column : store::schema::laterColumns(table, m_file->columnTypes()))
                m_file->exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column.section(QLatin1Char(' '), 0, 0)));
        }
        m_file->exec(QStringLiteral("UPDATE meta SET value = '6' WHERE key = 'schema_version'"));
        const auto counts = [&](bool readOnly) {
            m_session = std::make_unique<store::Session>();
            m_session->open(m_file->path(), readOnly);
            const Report r = report(QStringLiteral("2026-3-10"));
            QStringList listed;
            for (const evaluation::FollowUp &child : r.listed)
                listed << QStringLiteral("%1 %2 %3").arg(child.id).arg(child.result.resultText(), child.sinceLast);
            return QStringList{QString::number(r.report.total.examined), QString::number(r.tested(Finding::Anaemic)),
                               QString::number(r.tested(Finding::DecayedTeeth)), QString::number(r.tested(Finding::HearingFailed))}
                   + listed;
        };
        const QStringList expected{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"),
                                   QStringLiteral("1 龋齿 体重 2 个月增加 0.8 kg，身高 2 个月增加 3.0 cm"), QStringLiteral("2 贫血（轻度） ")};
        QCOMPARE(counts(true), expected);
        QCOMPARE(counts(false), expected); // upgraded
        QCOMPARE(store::schemaVersion(*m_session->database()), store::schema::kVersion);
        const evaluation::Archived kept = archive(QStringLiteral("2026-3-10"));
        QCOMPARE(kept.children, 2);
        QCOMPARE(evaluation::archivedText(kept), QStringLiteral("已存档 2 名儿童的体检（日期 2026-03-10）。%1 名儿童这一轮什么也没有测，没有存档。").arg(1));
        QCOMPARE(counts(false), expected); // the same round, its check-up kept
    }

    // A measure's day is the check-up's typed above the grid, else the day
    // it is typed; a value cleared takes its day along.
    void typedValues_areDated()
    {
        measure(1, QDate(2026, 3, 10), QStringLiteral("15"), QStringLiteral("100"));
        type(2, QDate(), {{store::schema::kVisionLeft, QStringLiteral("5.0")}});
        type(3, QDate(2026, 3, 10), {{store::schema::kName, QStringLiteral("丙丙")}}); // no measure: no day
        teeth(2, 1, QDate(2026, 3, 12));
        hearing(2, store::kHearingFailed, QDate(2026, 3, 13));
        const store::ChildChecks checks = store::readChildChecks(*m_session->database());
        QCOMPARE(checks.of(1)->day(MeasureGroup::Growth), QDate(2026, 3, 10));
        QCOMPARE(checks.of(1)->day(MeasureGroup::Vision), QDate());
        QCOMPARE(checks.of(2)->day(MeasureGroup::Vision), QDate::currentDate());
        QCOMPARE(checks.of(2)->day(MeasureGroup::Teeth), QDate(2026, 3, 12));
        QCOMPARE(checks.of(2)->day(MeasureGroup::Hearing), QDate(2026, 3, 13));
        QVERIFY(!checks.of(3));
        // Teeth typed again keep the hearing's day; cleared, their own day goes.
        store::ChildCheck check = *checks.of(2);
        check.decayedTeeth.reset();
        store::saveChildCheck(*m_session->database(), 2, check, MeasureGroup::Teeth, QDate(2026, 4, 1));
        const store::ChildCheck after = store::childCheckOf(*m_session->database(), 2);
        QCOMPARE(after.day(MeasureGroup::Teeth), QDate());
        QCOMPARE(after.day(MeasureGroup::Hearing), QDate(2026, 3, 13));
        QCOMPARE(after.day(MeasureGroup::Vision), QDate::currentDate());
        // Typed again as it was, a value is measured again: the same vision at the next check-up.
        type(2, QDate(2026, 5, 20), {{store::schema::kVisionLeft, QStringLiteral("5.0")}});
        QCOMPARE(store::childCheckOf(*m_session->database(), 2).day(MeasureGroup::Vision), QDate(2026, 5, 20));
        // A day no check-up can have is refused, and the row is not saved.
        children().setMeasureDay(QDate(1999, 1, 1));
        children().moveTo(rowOf(1));
        children().edit();
        children().field(store::schema::kWeight).setText(QStringLiteral("15.5"));
        QVERIFY(failureOf([&] { children().post(); }).contains(QStringLiteral("2000 年到 2178 年")));
        children().cancel();
        QCOMPARE(m_file->column(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = 1")).value(0).toDouble(), 15.0);
    }

    // What a report reads beside each child (teeth, hearing, days, the
    // check-ups kept before) is read a span of 编号 at a time where the view
    // is in 编号 order, all at once where it is sorted: children at a span's
    // edges, and far apart, read alike either way.
    void childrenFarApart_readAlikeInEveryOrder_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::newRow("in 编号 order") << QString();
        QTest::newRow("sorted by name") << QStringLiteral("姓名 DESC");
    }
    void childrenFarApart_readAlikeInEveryOrder()
    {
        QFETCH(QString, sort);
        m_file->exec(QStringLiteral("DELETE FROM dat"));
        QList<Child> many(20000, Child{QStringLiteral("小一班"), QStringLiteral("某"), QStringLiteral("男"), QStringLiteral("2022-3")});
        m_file->addChildren(many);
        const qint64 lowest = m_file->column(QStringLiteral("SELECT min(编号) FROM dat")).value(0).toLongLong();
        const QList<qint64> offsets{0, 1, 8191, 8192, 8193, 16383, 16384, 19999};
        QStringList kept;
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            const qint64 id = lowest + offsets.at(i);
            kept << QString::number(id);
            m_file->exec(QStringLiteral("UPDATE dat SET 姓名 = ?, 体重 = ?, 身高 = 101 WHERE 编号 = ?"),
                         {QStringLiteral("儿%1").arg(i), 15.0 + 0.1 * double(i), id});
            m_file->exec(QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth, growth_day, teeth_day) VALUES (?, ?, '2026-04-10', '2026-04-10')"),
                         {id, int(i)});
            m_file->exec(QStringLiteral("INSERT INTO checkups (child_id, date, weight, height) VALUES (?, '2026-01-10', 14.0, 100)"), {id});
        }
        m_file->exec(QStringLiteral("DELETE FROM dat WHERE 编号 NOT IN (%1)").arg(kept.join(QLatin1Char(','))));
        children().refresh();
        children().setSort(sort);

        QMap<qint64, evaluation::FollowUp> read;
        evaluation::makeHealthReport(
            children(), evaluation::readReference(*m_session->database(), evaluation::Cutoff(QStringLiteral("2026-4-10"))),
            evaluation::Cutoff(QStringLiteral("2026-4-10")), [&](const evaluation::FollowUp &child) { read.insert(child.id, child); }, {},
            evaluation::Listed::Everyone);
        QCOMPARE(read.size(), offsets.size());
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            const evaluation::FollowUp &child = read.value(lowest + offsets.at(i));
            QCOMPARE(child.check.decayedTeeth, std::optional<int>(int(i)));
            QCOMPARE(child.sinceLast, QStringLiteral("体重 3 个月增加 %1 kg，身高 3 个月增加 1.0 cm").arg(1.0 + 0.1 * double(i), 0, 'f', 1));
        }
    }

    // The round's first day given by the user is checked against the cut-off.
    void roundStart_isADayBeforeTheCutoff()
    {
        evaluation::Cutoff cutoff(QStringLiteral("2026-5-20"));
        QVERIFY(failureOf([&] { cutoff.setRoundStart(QStringLiteral("2026-6-1")); }).contains(QStringLiteral("晚于截止日期")));
        QVERIFY(!failureOf([&] { cutoff.setRoundStart(QStringLiteral("2026-5-1x")); }).isEmpty());
        cutoff.setRoundStart(QStringLiteral("2026-5-20"));
        QCOMPARE(cutoff.roundStart(), QDate(2026, 5, 20));
    }
};

QTEST_GUILESS_MAIN(RoundsTest)
#include "tst_rounds.moc"
