#include "evaluation/inorder.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

// Some items take longer than others, so that later ones are often made first.
void pause(int item)
{
    std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 5 * 300));
}

} // namespace

class InOrderTest : public QObject
{
    Q_OBJECT

private slots:
    // Every item is made once and taken once, in order, however many threads
    // and whichever finishes first; no more than a few wait to be taken.
    void everyItemOnceInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("threads");
        QTest::newRow("none") << 0 << 2;
        QTest::newRow("one") << 1 << 4;
        QTest::newRow("on the calling thread") << 9 << 1;
        QTest::newRow("two threads") << 40 << 2;
        QTest::newRow("more threads than items") << 3 << 8;
        QTest::newRow("four threads") << 100 << 4;
    }
    void everyItemOnceInOrder()
    {
        QFETCH(int, count);
        QFETCH(int, threads);
        std::vector<std::atomic<int>> made(static_cast<size_t>(count));
        std::atomic<int> started{0}, takenCount{0}, mostWaiting{0};
        QList<int> taken;
        evaluation::forEachInOrder<int>(
            count,
            [&](int i) {
                const int waiting = ++started - takenCount;
                int most = mostWaiting;
                while (waiting > most && !mostWaiting.compare_exchange_weak(most, waiting)) {
                }
                ++made[static_cast<size_t>(i)];
                pause(i);
                return i * 10;
            },
            [&](int &part) {
                taken << part / 10;
                ++takenCount;
            },
            threads);
        QList<int> expected;
        for (int i = 0; i < count; ++i) {
            expected << i;
            QCOMPARE(made[static_cast<size_t>(i)].load(), 1);
        }
        QCOMPARE(taken, expected);
        QVERIFY2(mostWaiting <= 2 * std::max(threads, 1) + 1, qPrintable(QString::number(mostWaiting)));
    }

    // A failure is told as the items' order has it: the first item in order
    // that fails, after the items before it were taken; a failure in taking
    // ends the work too. Either way every thread has ended on return.
    void failureInOrder_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("calling thread") << 1;
        QTest::newRow("two threads") << 2;
        QTest::newRow("four threads") << 4;
    }
    void failureInOrder()
    {
        QFETCH(int, threads);
        QList<int> taken;
        std::atomic<int> makes{0};
        const auto make = [&](int i) {
            ++makes;
            if (i == 5)
                throw std::runtime_error("five");
            if (i == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // fails after 5 has
                throw std::runtime_error("three");
            }
            return i;
        };
        try {
            evaluation::forEachInOrder<int>(1000, make, [&](int &part) { taken << part; }, threads);
            QFAIL("no failure");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("three"));
        }
        QCOMPARE(taken, (QList<int>{0, 1, 2}));
        QVERIFY2(makes < 20, qPrintable(QString::number(makes))); // stopped soon, not the whole list

        taken.clear();
        try {
            evaluation::forEachInOrder<int>(
                1000, [](int i) { return i; },
                [&](int &part) {
                    if (part == 2)
                        throw std::runtime_error("taking");
                    taken << part;
                },
                threads);
            QFAIL("no failure");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("taking"));
        }
        QCOMPARE(taken, (QList<int>{0, 1}));
    }
};

QTEST_GUILESS_MAIN(InOrderTest)
#include "tst_inorder.moc"
