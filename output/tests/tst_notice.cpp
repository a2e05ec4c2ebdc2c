#include "support.h"
#include "workbookreader.h"

#include "output/notice.h"
#include "output/report.h"
#include "store/childchecks.h"
#include "store/findingwords.h"
#include "store/records/session.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

const QString kCutoff = QStringLiteral("2024-12-1");

QString pdfText(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    reader.waitForFinished(60000);
    return QString::fromUtf8(reader.readAllStandardOutput());
}

int pdfPages(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(60000);
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

} // namespace

// The parents' notices: one per child, two to a page, each finding in the
// kindergarten's words, a referral only for a child to follow up.
class NoticeTest : public QObject
{
    Q_OBJECT

    TempDatabase m_file;
    std::unique_ptr<store::Session> m_session;
    QList<evaluation::FollowUp> m_children;
    output::NoticeContext m_context;

private slots:
    void initTestCase()
    {
        m_file.addChildren({{QStringLiteral("中一班"), QStringLiteral("周正常"), QStringLiteral("女"), QStringLiteral("2020-8"), 17.0, 105.0},
                            {QStringLiteral("中一班"), QStringLiteral("吴偏轻"), QStringLiteral("男"), QStringLiteral("2020-3"), 12.0, 98.0},
                            {QStringLiteral("小一班"), QStringLiteral("郑牙齿"), QStringLiteral("女"), QStringLiteral("2021-5"), 15.0, 97.0},
                            {QStringLiteral("小一班"), QStringLiteral("王未评"), QStringLiteral("X"), QStringLiteral("2021-5"), 15.0, 97.0},
                            {QStringLiteral("小一班"), QStringLiteral("冯第五"), QStringLiteral("女"), QStringLiteral("2021-5"), 15.0, 97.0},
                            {QStringLiteral("中一班"), QStringLiteral("孙复测"), QStringLiteral("男"), QStringLiteral("2020-8"), 195.0, 105.0}});
        m_session = std::make_unique<store::Session>();
        m_session->open(m_file.path());
        store::Database &db = *m_session->database();
        store::saveChildCheck(db, 3, {2, store::kHearingFailed});
        // 冯第五 has every item of the check-up taken, all well.
        m_file.exec(QStringLiteral("UPDATE dat SET 血色素 = '125', 视力左 = '5.0', 视力右 = '5.0' WHERE 编号 = 5"));
        store::saveChildCheck(db, 5, {0, store::kHearingPassed});
        QList<store::FindingWords> words = store::readFindingWords(db);
        for (store::FindingWords &w : words) {
            if (w.finding == QStringLiteral("龋齿"))
                w.meaning = QStringLiteral("本园的话：牙齿有洞。");
        }
        store::saveFindingWords(db, words);
        store::saveReportHeading(db, {QStringLiteral("阳光幼儿园"), QStringLiteral("王医生"), {}});
        const evaluation::Reference reference = evaluation::readReference(db, kCutoff);
        evaluation::makeHealthReport(
            m_session->children(), reference, kCutoff, [&](const evaluation::FollowUp &child) { m_children << child; }, {},
            evaluation::Listed::Everyone);
        m_context = {reference.heading, kCutoff, store::readFindingWords(db), {}};
    }

    void eachChildsWords_data()
    {
        QTest::addColumn<int>("child");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QString>("visits"); // the line of visits; empty: none
        // Weighed and measured only: the notice does not say every item was in the normal range.
        QTest::newRow("nothing found, four items not taken")
            << 0 << QStringList{QStringLiteral("结果：已检查的项目未见异常"), QStringLiteral("这次没有检查：血红蛋白、视力、龋齿、听力筛查。")} << QString();
        QTest::newRow("nothing found, every item taken")
            << 4 << QStringList{QStringLiteral("结果：未见异常。"), QStringLiteral("各项结果都在正常范围内")} << QString();
        QTest::newRow("underweight, with degree") << 1 << QStringList{QStringLiteral("低体重（"), QStringLiteral("体重低于同年龄")}
                                                  << QStringLiteral("请尽快带孩子到儿童保健门诊（低体重（重度）、生长迟缓（中度）、消瘦（中度））就诊。");
        // Each finding sends the child to its own clinic, in one line.
        QTest::newRow("teeth and hearing, the kindergarten's words")
            << 2 << QStringList{QStringLiteral("本园的话：牙齿有洞。"), QStringLiteral("听力未通过"), QStringLiteral("龋齿 <b>2 颗</b>")}
            << QStringLiteral("请于一个月内带孩子到口腔科（龋齿）、耳鼻喉科（听力未通过）就诊。");
        // Nothing was found to send the child anywhere: the health worker is to be asked.
        // 195 kg typed for 19.5: not printed, not graded, taken again; no visit for it.
        QTest::newRow("a weight no child has") << 5 << QStringList{QStringLiteral("体重 <b>待复测</b>"), QStringLiteral("BMI <b>—</b>"),
                                                              QStringLiteral("体重这次的测量值有误，没有评估，保健医生会重新测量。")}
                                               << QString();
        QTest::newRow("not assessed: says why") << 3 << QStringList{QStringLiteral("性别“X”不是“男”或“女”"), QStringLiteral("请与保健医生联系")}
                                                << QString();
    }
    void eachChildsWords()
    {
        QFETCH(int, child);
        QFETCH(QStringList, says);
        QFETCH(QString, visits);
        const QString html = output::noticeHtml(m_children.at(child), m_context);
        QVERIFY(html.contains(output::isolated(QStringLiteral("阳光幼儿园")) + QStringLiteral("儿童体检结果告知书")));
        QVERIFY(html.contains(m_children.at(child).name));
        for (const QString &s : says)
            QVERIFY2(html.contains(s), qPrintable(s + QStringLiteral(" not in ") + html));
        QVERIFY(!html.contains(QStringLiteral("195")));
        const qsizetype start = html.indexOf(QStringLiteral("<p><b>请")), end = html.indexOf(QStringLiteral("</b></p>"), start);
        const QString line = start < 0 ? QString() : html.mid(start + 6, end - start - 6);
        QCOMPARE(line, visits.isEmpty() ? QString() : visits + QStringLiteral("就诊后请把结果告诉幼儿园的保健医生。"));
        QVERIFY(html.contains(QStringLiteral("家长签字")));
    }

    // A clinic is named once, as soon as its most pressing finding asks,
    // whatever the order the findings come in.
    void visits_aClinicAtItsMostPressing()
    {
        evaluation::FollowUp child = m_children.at(4);
        evaluation::Classification &r = child.result;
        using evaluation::Finding;
        r.found[size_t(Finding::Underweight)] = true;
        r.degree[size_t(Finding::Underweight)] = evaluation::Degree::Moderate;
        r.found[size_t(Finding::Anaemic)] = true;
        r.degree[size_t(Finding::Anaemic)] = evaluation::Degree::Moderate;
        r.found[size_t(Finding::DecayedTeeth)] = true;
        const QString html = output::noticeHtml(child, m_context);
        QVERIFY2(html.contains(QStringLiteral("请尽快带孩子到儿童保健门诊（低体重（中度）、贫血（中度））就诊。请于一个月内带孩子到口腔科（龋齿）就诊。")),
                 qPrintable(html));
    }

    // 体重不增 says over how long the weight has not risen; words of the
    // kindergarten's own without the mark are printed as they are.
    void weightNotRisen_namesTheInterval()
    {
        evaluation::FollowUp child = m_children.at(4);
        child.weightStill = true;
        child.stillFor = QStringLiteral("一年");
        QString html = output::noticeHtml(child, m_context);
        QVERIFY2(html.contains(QStringLiteral("<b>体重不增</b>：孩子的体重一年没有增加。")), qPrintable(html));
        output::NoticeContext own = m_context;
        for (store::FindingWords &w : own.words) {
            if (w.finding == QStringLiteral("体重不增"))
                w.meaning = QStringLiteral("本园：体重没长。");
        }
        html = output::noticeHtml(child, own);
        QVERIFY2(html.contains(QStringLiteral("<b>体重不增</b>：本园：体重没长。")), qPrintable(html));
    }

    // What could not be judged though every value is right (a height past the
    // weight-for-height table) is said, and the notice does not read "未见异常".
    void unjudged_isSaid()
    {
        evaluation::FollowUp child = m_children.at(4); // every item taken, all well
        child.result.unjudged << QStringLiteral("身高 132 cm 超出身高别体重表，消瘦、超重、肥胖没有评估");
        const QString html = output::noticeHtml(child, m_context);
        QVERIFY2(html.contains(QStringLiteral("<li>身高 132 cm 超出身高别体重表，消瘦、超重、肥胖没有评估，请与保健医生联系。</li>")), qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("未见异常")));
    }

    // Two to a page, every child once, read back from the PDF.
    void pdf_twoToAPage()
    {
        if (!programWorks(QStringLiteral("pdftotext"), {QStringLiteral("-v")}))
            TAVRISK_NEEDS("pdftotext is missing (scripts/setup installs poppler-utils): the PDF cannot be read back");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("告知书.pdf"));
        output::writeNoticesPdf(m_children, m_context, path);
        QCOMPARE(pdfPages(path), 3); // five children
        const QString text = pdfText(path);
        QCOMPARE(text.count(QStringLiteral("家长签字")), 6);
        QCOMPARE(text.count(QStringLiteral("消瘦、超重、肥胖按年龄别BMI判定")), 6);
        for (const evaluation::FollowUp &child : m_children)
            QCOMPARE(text.count(child.name), 1);
        QVERIFY(text.contains(QStringLiteral("本园的话：牙齿有洞。")));

        QCOMPARE(failureOf([&] { output::writeNoticesPdf({}, m_context, path); }), QStringLiteral("没有要写告知书的儿童"));
    }

    // A notice longer than half a page (long words for every finding) is
    // made smaller: the upper one ends above the lower one's title.
    void pdf_longNotice_staysInItsHalf()
    {
        if (!programWorks(QStringLiteral("pdftotext"), {QStringLiteral("-v")}))
            TAVRISK_NEEDS("pdftotext is missing (scripts/setup installs poppler-utils): the PDF cannot be read back");
        output::NoticeContext wordy = m_context;
        for (store::FindingWords &w : wordy.words)
            w.meaning = w.meaning.repeated(12);
        evaluation::FollowUp everything = m_children.at(1);
        everything.result.found.fill(true);
        everything.weightFell = everything.heightFell = true;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("长.pdf"));
        output::writeNoticesPdf({everything, m_children.at(0)}, wordy, path);
        QCOMPARE(pdfPages(path), 1);
        QProcess boxes;
        boxes.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        QVERIFY(boxes.waitForFinished(60000));
        const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
        static const QRegularExpression word(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
        struct Box
        {
            double top, bottom;
            QString text;
        };
        QList<Box> words;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            words << Box{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)};
        }
        // The lower notice begins with the line of its title (the
        // kindergarten's name stands before it on that line).
        double lowerTop = -1;
        int titles = 0;
        for (const Box &w : words) {
            if (w.text.contains(QStringLiteral("告知书")) && ++titles == 2)
                lowerTop = w.top;
        }
        double upperBottom = 0;
        titles = 0;
        for (const Box &w : words) {
            if (w.text.contains(QStringLiteral("告知书")) && ++titles == 2)
                break;
            if (w.top < lowerTop - 2)
                upperBottom = std::max(upperBottom, w.bottom);
        }
        QVERIFY2(lowerTop > 0, qPrintable(html.left(2000)));
        QVERIFY2(upperBottom < lowerTop, qPrintable(QStringLiteral("%1 %2").arg(upperBottom).arg(lowerTop)));
    }
};

QTEST_MAIN(NoticeTest)
#include "tst_notice.moc"
