// What the commands write, where things go wrong around them: the user's
// umask, links, a full disk, a reader that went away, a second user.
#include "program.h"
#include "support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// The arguments that make a file of each kind from dat.db in dir.
QStringList making(const QString &kind, const QString &db, const QString &output)
{
    if (kind == QLatin1String("chart"))
        return {QStringLiteral("chart"), QStringLiteral("--database"), db, QStringLiteral("--child"), QStringLiteral("3"), QStringLiteral("--output"), output};
    if (kind == QLatin1String("export"))
        return {QStringLiteral("export"), QStringLiteral("--database"), db, QStringLiteral("--output"), output};
    if (kind == QLatin1String("follow-up list"))
        return {QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"), QStringLiteral("--children"),
                QStringLiteral("--output"), output};
    if (kind == QLatin1String("notice"))
        return {QStringLiteral("notice"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"), QStringLiteral("--output"),
                output};
    return {QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"), QStringLiteral("--output"),
            output};
}

} // namespace

class CommandFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // Every file the program makes is as open as the user's umask allows.
    void filesFollowTheUmask_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("077") << QStringLiteral("077") << 0600;
        QTest::newRow("022") << QStringLiteral("022") << 0644;
        QTest::newRow("027") << QStringLiteral("027") << 0640;
    }
    void filesFollowTheUmask()
    {
        QFETCH(QString, mask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                      | QFile::ReadOther | QFile::ExeOther));
        const QString setup = QStringLiteral("umask ") + mask;
        const QString db = dir.filePath(QStringLiteral("dat.db"));
        QCOMPARE(runAfter(setup, {QStringLiteral("init"), db, QStringLiteral("--demo")}).code, 0);
        QCOMPARE(modeOf(db), mode);
        const QList<QPair<QString, QString>> outputs{{QStringLiteral("report"), QStringLiteral("统计.csv")},
                                                     {QStringLiteral("report"), QStringLiteral("统计.xlsx")},
                                                     {QStringLiteral("report"), QStringLiteral("统计.pdf")},
                                                     {QStringLiteral("export"), QStringLiteral("名单.xlsx")},
                                                     {QStringLiteral("chart"), QStringLiteral("曲线.png")},
                                                     {QStringLiteral("chart"), QStringLiteral("曲线.pdf")}};
        for (const auto &[kind, name] : outputs) {
            const QString path = dir.filePath(name);
            const Result r = runAfter(setup, making(kind, db, path));
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY2(modeOf(path) == mode, qPrintable(name));
        }
    }

    // The name the user gave decides the form; the file the links end at is
    // written in place, and every link stays a link.
    void outputThroughLinks_data()
    {
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QByteArray>("starts");
        QTest::newRow("pdf link to a file without suffix") << QStringLiteral("体检统计.pdf") << QStringLiteral("realfile") << true << QByteArray("%PDF-");
        QTest::newRow("csv link to a .pdf") << QStringLiteral("统计.csv") << QStringLiteral("real.pdf") << true << QByteArray("\xe7\x8f\xad\xe7\xba\xa7,");
        QTest::newRow("pdf link to a file not made yet") << QStringLiteral("a.pdf") << QStringLiteral("new-file") << false << QByteArray("%PDF-");
        QTest::newRow("xlsx link to a .csv") << QStringLiteral("b.xlsx") << QStringLiteral("real.csv") << true << QByteArray("PK");
    }
    void outputThroughLinks()
    {
        QFETCH(QString, linkName);
        QFETCH(QString, targetName);
        QFETCH(bool, targetExists);
        QFETCH(QByteArray, starts);
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QString target = dir.filePath(targetName);
        if (targetExists) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        // A chain: the name given, a link in between, the file at the end.
        const QString middle = dir.filePath(QStringLiteral("middle-link"));
        QVERIFY(QFile::link(targetName, middle));
        QVERIFY(QFile::link(QStringLiteral("middle-link"), dir.filePath(linkName)));
        const Result r = run(making(QStringLiteral("report"), db, dir.filePath(linkName)));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(dir.filePath(linkName)).isSymLink());
        QVERIFY(QFileInfo(middle).isSymLink());
        QVERIFY2(contents(target).startsWith(starts), contents(target).left(20).constData());
        QStringList parts = QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
        QCOMPARE(parts, QStringList());
    }

    // A reader that went away is a failed write: exit 1 with the message,
    // never an end by a signal.
    void closedPipe_isAFailure_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{QStringLiteral("list")};
        QTest::newRow("report") << QStringList{QStringLiteral("report"), QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"), QStringLiteral("--output"),
                                               QStringLiteral("-")};
        QTest::newRow("history") << QStringList{QStringLiteral("history"), QStringLiteral("--child"), QStringLiteral("1")};
        QTest::newRow("help") << QStringList{QStringLiteral("--help")};
    }
    void closedPipe_isAFailure()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        ::close(fds[0]); // nobody will ever read
        QProcess p;
        p.setChildProcessModifier([fd = fds[1]] { ::dup2(fd, STDOUT_FILENO); });
        p.start(QStringLiteral(TAVRISK_BINARY), arguments + (arguments.first().startsWith(QLatin1Char('-'))
                                                                 ? QStringList()
                                                                 : QStringList{QStringLiteral("--database"), db}));
        QVERIFY(p.waitForFinished(60000));
        ::close(fds[1]);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("不能写出结果")), p.readAllStandardError().constData());
    }

    // A disk that fills while a file is written: exit 1 with a message, the
    // good file of the same name untouched, no part file left.
    void fullDisk_keepsTheOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("report pdf") << QStringLiteral("report") << QStringLiteral("体检统计.pdf");
        QTest::newRow("report workbook") << QStringLiteral("report") << QStringLiteral("体检统计.xlsx");
        QTest::newRow("chart pdf") << QStringLiteral("chart") << QStringLiteral("曲线.pdf");
        QTest::newRow("chart png") << QStringLiteral("chart") << QStringLiteral("曲线.png");
        QTest::newRow("follow-up list csv") << QStringLiteral("follow-up list") << QStringLiteral("需随访儿童.csv");
        QTest::newRow("export workbook") << QStringLiteral("export") << QStringLiteral("儿童.xlsx");
        QTest::newRow("notices") << QStringLiteral("notice") << QStringLiteral("告知书.pdf");
    }
    void fullDisk_keepsTheOldFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QString path = dir.filePath(name);
        QCOMPARE(run(making(kind, db, path)).code, 0);
        const QByteArray good = contents(path);
        QVERIFY(good.size() > 2048);
        // The file size limit stands in for a full disk: writes past it fail
        // (EFBIG), half-way through the file.
        const Result r = runAfter(QStringLiteral("trap '' XFSZ; ulimit -f %1").arg(good.size() / 2048), making(kind, db, path));
        QCOMPARE(r.code, 1);
        QVERIFY2(!r.err.isEmpty(), "no message");
        QVERIFY(contents(path) == good);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // One promotion a school year, also when two are started at once; a
    // target that is no class name is refused.
    void promote_onceAYear()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QStringList promote{QStringLiteral("promote"), QStringLiteral("--database"), db, QStringLiteral("--yes")};
        const auto classes = [&] { return run({QStringLiteral("list"), QStringLiteral("--database"), db}).out; };
        const QString before = classes();
        Result r = run(promote + QStringList{QStringLiteral("--map"), QStringLiteral("小一班=中一班\n大一班")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("不是班级名")), qPrintable(r.err));
        QCOMPARE(classes(), before);

        std::vector<std::unique_ptr<QProcess>> both;
        for (int i = 0; i < 2; ++i) {
            both.push_back(std::make_unique<QProcess>());
            both.back()->start(QStringLiteral(TAVRISK_BINARY), promote);
        }
        int succeeded = 0;
        for (auto &p : both) {
            QVERIFY(p->waitForFinished(60000));
            succeeded += p->exitCode() == 0 ? 1 : 0;
            if (p->exitCode() != 0)
                QVERIFY(QString::fromUtf8(p->readAllStandardError()).contains(QStringLiteral("一学年只升一次班")));
        }
        QCOMPARE(succeeded, 1);
        const QString once = classes();
        QVERIFY(once != before);
        r = run(promote);
        QCOMPARE(r.code, 1);
        QCOMPARE(classes(), once);
        r = run({QStringLiteral("promote"), QStringLiteral("--database"), db});
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains(QStringLiteral("升过班")));
    }

    // Children the mapping has no line for are named in the plan and after.
    void promote_namesTheClassesItLeaves()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        {
            store::Database file(db);
            file.exec(QStringLiteral("UPDATE dat SET 班级 = '大班' WHERE 编号 = 1"));
            file.exec(QStringLiteral("UPDATE dat SET 班级 = '中一班 ' WHERE 编号 = 2"));
        }
        for (const bool yes : {false, true}) {
            QStringList arguments{QStringLiteral("promote"), QStringLiteral("--database"), db};
            if (yes)
                arguments << QStringLiteral("--yes");
            const Result r = run(arguments);
            QCOMPARE(r.code, 0);
            QVERIFY2(r.out.contains(QStringLiteral("“大班”，1 名儿童留在原班")), qPrintable(r.out));
            QVERIFY2(r.out.contains(QStringLiteral("“中一班 ”，1 名儿童留在原班")), qPrintable(r.out));
        }
    }
};

QTEST_GUILESS_MAIN(CommandFilesTest)
#include "tst_commandfiles.moc"
