// The command line as a user meets it: the real program, run in a process.
#include "store/accessimport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result
{
    int code = -1;
    QString out, err;
};

Result run(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(TAVRISK_BINARY), arguments);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("用法");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("tavrisk ");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("grade")} << 2 << QStringLiteral("未知的命令：grade");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("list"), QStringLiteral("--colour")} << 2
                                        << QStringLiteral("未知的选项：--colour");
        QTest::newRow("missing value") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff")} << 2
                                       << QStringLiteral("选项 --cutoff 缺少值");
        QTest::newRow("option of another command") << QStringList{QStringLiteral("list"), QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")}
                                                   << 2 << QStringLiteral("这个命令没有选项 --cutoff");
        QTest::newRow("init without file") << QStringList{QStringLiteral("init")} << 2 << QStringLiteral("缺少文件名");
        QTest::newRow("export without output") << QStringList{QStringLiteral("export")} << 2 << QStringLiteral("export 需要 --output");
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, says);
        const Result r = run(arguments);
        QCOMPARE(r.code, code);
        QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
    }

    void initEvaluateListExport_onOneFile()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("幼儿园 数据.db"));
        QCOMPARE(run({QStringLiteral("init"), db, QStringLiteral("--demo")}).code, 0);
        Result r = run({QStringLiteral("init"), db});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("文件已存在，不会覆盖")));
        QVERIFY(r.err.trimmed().endsWith(QLatin1Char('.')));

        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("大一班")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err.trimmed(), QStringLiteral("您没有输入截至日期，程序自动按当前日期进行计算！"));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("大一班"),
                 QStringLiteral("--sort"), QStringLiteral("出生年月 DESC")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        for (const QString &line : lines.mid(1)) {
            const QStringList cells = line.split(QLatin1Char(','));
            QCOMPARE(cells.at(0), QStringLiteral("大一班"));
            QVERIFY(!cells.at(9).isEmpty() && !cells.at(10).isEmpty());
        }
        r = run({QStringLiteral("export"), QStringLiteral("--database"), db, QStringLiteral("--output"), dir.filePath(QStringLiteral("x.xlsx"))});
        QCOMPARE(r.code, 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("x.xlsx"))));
    }

    void failures_exitOneWithTheMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad cut-off") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2007-2-30")}
                                     << QStringLiteral("'2007-2-30' is not a valid date.");
        QTest::newRow("bad sort") << QStringList{QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("年龄 ASC")}
                                  << QStringLiteral("ADOQuery5: Field '年龄' not found.");
        QTest::newRow("quote in class") << QStringList{QStringLiteral("list"), QStringLiteral("--class"), QStringLiteral("x' OR '1'='1")}
                                        << QString();
    }
    void failures_exitOneWithTheMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("dat.db"));
        QCOMPARE(run({QStringLiteral("init"), db, QStringLiteral("--demo")}).code, 0);
        const Result r = run(arguments + QStringList{QStringLiteral("--database"), db});
        if (message.isEmpty()) {
            QCOMPARE(r.code, 0);
            QCOMPARE(r.out.count(QLatin1Char('\n')), 1); // the header: no class of that name
            return;
        }
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), message);
    }

    void missingAndForeignDatabases()
    {
        QTemporaryDir dir;
        Result r = run({QStringLiteral("list"), QStringLiteral("--database"), dir.filePath(QStringLiteral("none.db"))});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("找不到数据库文件")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.db"))));
        QFile junk(dir.filePath(QStringLiteral("junk.db")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), junk.fileName(), QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("文件不是数据库")), qPrintable(r.err));
    }

    void importAccess_andLegacyBesideDefault()
    {
        QTemporaryDir dir;
        const QString mdb = QDir::cleanPath(QStringLiteral(TAVRISK_TEST_DATA "/../../../store/tests/data/dat.mdb"));
        const QString db = dir.filePath(QStringLiteral("new.db"));
        Result r = run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), db});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("40 名儿童")));
        r = run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), db});
        QCOMPARE(r.code, 1);
        QVERIFY(QFile::copy(mdb, dir.filePath(QStringLiteral("dat.mdb"))));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), dir.filePath(QStringLiteral("dat.db"))});
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains(QStringLiteral("已从旧版数据库")));
        QCOMPARE(r.out.count(QLatin1Char('\n')), 41);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
