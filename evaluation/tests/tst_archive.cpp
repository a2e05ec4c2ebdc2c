#include "support.h"

#include "evaluation/archive.h"
#include "store/checkups.h"
#include "store/session.h"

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
                                           evaluation::readReference(*m_session->database()), cutoff);
    }
    QStringList kept()
    {
        return m_file->texts(QStringLiteral("SELECT child_id || ' ' || date || ' ' || name || ' ' || ifnull(weight, '') || ' ' || ifnull(findings, '') "
                                            "FROM checkups ORDER BY child_id, date"));
    }

private slots:
    // Children with a measure are kept, dated at the cut-off; the same date
    // again replaces, another date adds; a deleted child's records stay.
    void archiveOnOneAndTwoDates()
    {
        open();
        QCOMPARE(archive(QStringLiteral("2025-3-1")), 2); // 乙 has no measure
        QCOMPARE(kept(), (QStringList{QStringLiteral("1 2025-03-01 甲 15.0 "), QStringLiteral("3 2025-03-01 丙 13.0 低体重、消瘦")}));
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

    // A refused record keeps nothing of the archive, and the old records stay.
    void refusedArchiveKeepsNothing()
    {
        open();
        archive(QStringLiteral("2025-3-1"));
        const QStringList before = kept();
        m_file->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON checkups WHEN NEW.child_id = 3 "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QVERIFY(failureOf([&] { archive(QStringLiteral("2025-9-1")); }).contains(QStringLiteral("refused")));
        QCOMPARE(kept(), before);
        QVERIFY(failureOf([&] { archive(QStringLiteral("2025-2-30")); }).contains(QStringLiteral("2025-2-30")));
        QCOMPARE(kept(), before);
    }
};

QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
