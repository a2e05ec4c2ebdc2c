// The command line's grammar, read in-process: what each form of the
// arguments asks for, and the usage message of each wrong one.
#include "app/commandline.h"
#include "store/base/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An invocation written out, for comparing whole.
QString describe(const app::Invocation &inv)
{
    using Command = app::Invocation::Command;
    static const QHash<Command, QString> names{{Command::Window, QStringLiteral("window")}, {Command::Init, QStringLiteral("init")},
                                               {Command::Evaluate, QStringLiteral("evaluate")}, {Command::List, QStringLiteral("list")},
                                               {Command::Export, QStringLiteral("export")}, {Command::ImportAccess, QStringLiteral("import-access")},
                                               {Command::Help, QStringLiteral("help")}, {Command::Version, QStringLiteral("version")}};
    QStringList parts{names.value(inv.command)};
    if (inv.databaseGiven)
        parts << QStringLiteral("database=") + inv.database;
    if (inv.command == Command::Init)
        parts << QStringLiteral("norms=") + inv.norms;
    if (inv.demo)
        parts << QStringLiteral("demo");
    if (inv.cutoff)
        parts << QStringLiteral("cutoff=") + *inv.cutoff;
    if (inv.className)
        parts << QStringLiteral("class=") + *inv.className;
    if (inv.sort)
        parts << QStringLiteral("sort=") + *inv.sort;
    if (!inv.output.isEmpty())
        parts << QStringLiteral("output=") + inv.output;
    if (!inv.source.isEmpty())
        parts << QStringLiteral("source=") + inv.source;
    return parts.join(QLatin1Char(' '));
}

QStringList words(const char16_t *text)
{
    return QString::fromUtf16(text).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

} // namespace

class ArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void valid_data()
    {
        QTest::addColumn<QStringList>("arguments"); // separated by |
        QTest::addColumn<QString>("means");
        QTest::newRow("nothing: the window") << QStringList{} << QStringLiteral("window");
        QTest::newRow("the window on a file") << words(u"--database|x.db") << QStringLiteral("window database=x.db");
        QTest::newRow("value after =") << words(u"list|--database=幼儿园 数据.db") << QStringLiteral("list database=幼儿园 数据.db");
        QTest::newRow("init, default norms") << words(u"init|new.db") << QStringLiteral("init database=new.db norms=ws423-2022");
        QTest::newRow("init, the default database") << words(u"init|--demo") << QStringLiteral("init norms=ws423-2022 demo");
        QTest::newRow("init, named norms, demo") << words(u"init|new.db|--norms|who2006-2007|--demo")
                                                 << QStringLiteral("init database=new.db norms=who2006-2007 demo");
        QTest::newRow("evaluate with everything") << words(u"evaluate|--cutoff|2007-4-1|--class|大一班|--sort|姓名 DESC")
                                                  << QStringLiteral("evaluate cutoff=2007-4-1 class=大一班 sort=姓名 DESC");
        QTest::newRow("options before the command") << words(u"--class|小一班|list") << QStringLiteral("list class=小一班");
        QTest::newRow("an empty cut-off is given") << words(u"evaluate|--cutoff=") << QStringLiteral("evaluate cutoff=");
        QTest::newRow("export") << words(u"export|--output|a.xlsx") << QStringLiteral("export output=a.xlsx");
        QTest::newRow("import") << words(u"import-access|old.mdb|--database|new.db")
                                << QStringLiteral("import-access database=new.db source=old.mdb");
        QTest::newRow("help before anything wrong") << words(u"list|--help|--colour") << QStringLiteral("help");
        QTest::newRow("short help") << words(u"-h") << QStringLiteral("help");
        QTest::newRow("version") << words(u"--version") << QStringLiteral("version");
        QTest::newRow("a value that looks like an option") << words(u"list|--class|--sort") << QStringLiteral("list class=--sort");
    }
    void valid()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, means);
        try {
            QCOMPARE(describe(app::parseArguments(arguments)), means);
        } catch (const app::UsageError &e) {
            QFAIL(qPrintable(e.message));
        }
    }

    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << words(u"grade") << QStringLiteral("未知的命令：grade");
        QTest::newRow("unknown option") << words(u"list|--colour") << QStringLiteral("未知的选项：--colour");
        QTest::newRow("option twice") << words(u"list|--class|a|--class|b") << QStringLiteral("选项重复：--class");
        QTest::newRow("missing value") << words(u"evaluate|--cutoff") << QStringLiteral("选项 --cutoff 缺少值");
        QTest::newRow("value for a flag") << words(u"init|x.db|--demo=yes") << QStringLiteral("选项 --demo 不带值");
        QTest::newRow("option of another command") << words(u"list|--cutoff|2007-4-1") << QStringLiteral("这个命令没有选项 --cutoff");
        QTest::newRow("import without a file") << words(u"import-access|--database|x.db") << QStringLiteral("缺少文件名");
        QTest::newRow("one argument too many") << words(u"list|extra") << QStringLiteral("多余的参数：extra");
        QTest::newRow("unknown norms") << words(u"init|x.db|--norms|xyz") << QStringLiteral("没有这套标准：xyz（可用：ws423-2022、cn2009、who2006-2007）");
        QTest::newRow("import without target") << words(u"import-access|old.mdb") << QStringLiteral("import-access 需要 --database FILE");
        QTest::newRow("export without output") << words(u"export") << QStringLiteral("export 需要 --output FILE.xlsx");
        QTest::newRow("a lone --") << words(u"--") << QStringLiteral("未知的命令：--");
    }
    void wrongUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        try {
            const app::Invocation inv = app::parseArguments(arguments);
            QFAIL(qPrintable(QStringLiteral("accepted as: ") + describe(inv)));
        } catch (const app::UsageError &e) {
            QCOMPARE(e.message, message);
        }
    }

    // Where the default database lies: beside the program, unless the
    // program runs from its installed folder with nothing beside it.
    void databasePlace_data()
    {
        QTest::addColumn<QString>("program"); // "installed", "installed by a link", "own"
        QTest::addColumn<QString>("beside");  // a file beside the program, or ""
        QTest::addColumn<bool>("userData");
        QTest::newRow("a folder of its own") << "own" << "" << false;
        QTest::newRow("installed, nothing beside") << "installed" << "" << true;
        QTest::newRow("installed, dat.db beside") << "installed" << "dat.db" << false;
        QTest::newRow("installed, dat.mdb beside") << "installed" << "dat.mdb" << false;
        QTest::newRow("installed, other files beside") << "installed" << "dat.db-journal" << true;
        QTest::newRow("installed folder reached by a link") << "installed by a link" << "" << true;
        QTest::newRow("not built for installing") << "none" << "" << false;
    }
    void databasePlace()
    {
        QFETCH(QString, program);
        QFETCH(QString, beside);
        QFETCH(bool, userData);
        QTemporaryDir dir;
        const QString installed = dir.filePath(QStringLiteral("usr/bin"));
        const QString own = dir.filePath(QStringLiteral("Tavrisk"));
        const QString data = dir.filePath(QStringLiteral("home/.local/share/Tavrisk"));
        QDir().mkpath(installed);
        QDir().mkpath(own);
        QVERIFY(QFile::link(installed, dir.filePath(QStringLiteral("bin"))));
        QString folder = program == QLatin1String("own") ? own : installed;
        if (!beside.isEmpty()) {
            QFile file(QDir(folder).filePath(beside));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString builtFor = program == QLatin1String("none") ? QString()
                                 : program == QLatin1String("installed by a link") ? dir.filePath(QStringLiteral("bin"))
                                                                                    : installed;
        QCOMPARE(app::usesUserDataFolder(folder, builtFor), userData);
        QCOMPARE(app::defaultDatabaseIn(folder, builtFor, data), QDir(userData ? data : folder).filePath(QStringLiteral("dat.db")));
        // Knowing the place makes nothing: the folder comes with the first database.
        QVERIFY(!QFileInfo::exists(data));
        if (userData) {
            store::makePrivateFolderFor(app::defaultDatabaseIn(folder, builtFor, data));
            QCOMPARE(QFileInfo(data).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
            QVERIFY(QFileInfo(data).isDir());
        }
    }

    // --database always wins over the default place.
    void databaseGivenWins()
    {
        const app::Invocation inv = app::parseArguments({QStringLiteral("--database"), QStringLiteral("/srv/幼儿园/dat.db")});
        QVERIFY(inv.databaseGiven);
        QCOMPARE(inv.database, QStringLiteral("/srv/幼儿园/dat.db"));
    }
};

QTEST_GUILESS_MAIN(ArgumentsTest)
#include "tst_arguments.moc"
