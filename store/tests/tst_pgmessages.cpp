// The server's failures in the program's words: what a user can act on,
// nothing of Qt's or libpq's own, no empty brackets, and no "not saved"
// where nothing was being saved.
#include "store/postgres/pgcall.h"

#include <QTest>

// Works on strings alone, with no server: serverMessage() first reduces the raw text to the
// server's own words, then describePgFailure() picks a sentence by SQLSTATE and adds those words
// in brackets.
class PgMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void failure_inTheProgramsWords_data()
    {
        // The state is a byte array and is wrapped explicitly in each row, since Qt Test turns a
        // bare string literal into a QString.
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<QString>("shown");
        QTest::newRow("broken while saving") << QByteArray("08006") << "ERROR:  terminating connection" << true
                                             << "与数据库服务器的连接断开了，这次修改没有保存；服务器恢复后请再试一次（terminating connection）";
        // 57P01 lies outside connection class 08 but still gets the lost-connection sentence; with
        // writing false, the part about the unsaved change drops out.
        QTest::newRow("broken while reading") << QByteArray("57P01") << "FATAL:  terminating connection" << false
                                              << "与数据库服务器的连接断开了；服务器恢复后请再试一次（terminating connection）";
        // An empty state also counts as a lost connection.
        QTest::newRow("broken, nothing said") << QByteArray() << "" << false << "与数据库服务器的连接断开了；服务器恢复后请再试一次";
        // For 25P02 the server's text is left out altogether, because it only reports that an
        // earlier step failed.
        QTest::newRow("Qt's words first") << QByteArray("25P02")
                                          << "Unable to free statement: ERROR:  current transaction is aborted, commands ignored until end of transaction block"
                                          << true << "数据库服务器已经撤销了这次修改（前面的一步失败了），没有保存；请再试一次";
        // Although writing is true, a lock timeout gets no "not saved" wording, just the advice to
        // try later.
        QTest::newRow("a lock, nobody named") << QByteArray("55P03") << "ERROR:  canceling statement due to lock timeout" << true
                                              << "数据库正被另一个程序使用，请稍后再试（canceling statement due to lock timeout）";
        QTest::newRow("refused, nothing said") << QByteArray("42501") << "" << true << "数据库服务器不允许这个用户这样做";
    }
    void failure_inTheProgramsWords()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, serverText);
        QFETCH(bool, writing);
        QFETCH(QString, shown);
        // The empty third argument means that no lock holder is known.
        QCOMPARE(store::describePgFailure(state, store::serverMessage(serverText), {}, writing), shown);
    }
    void lockHeld_namesWhoHoldsIt()
    {
        // The text goes in without a severity prefix, as serverMessage() is not called here. The
        // holder fills the first brackets and the server's words the last.
        QCOMPARE(store::describePgFailure("55P03", QStringLiteral("canceling statement due to lock timeout"), QStringLiteral("登录角色“kg”锁住了表 dat")),
                 QStringLiteral("数据库正被另一个程序使用（登录角色“kg”锁住了表 dat），请稍后再试（canceling statement due to lock timeout）"));
    }
};

QTEST_GUILESS_MAIN(PgMessagesTest)
#include "tst_pgmessages.moc"
