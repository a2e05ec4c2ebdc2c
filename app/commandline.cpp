#include "commandline.h"

#include "evaluation/archive.h"
#include "evaluation/rules.h"
#include "evaluation/run.h"
#include "output/listing.h"
#include "output/report.h"
#include "output/workbook.h"
#include "reportcommand.h"
#include "store/accessimport.h"
#include "store/error.h"
#include "store/files.h"
#include "store/promotion.h"
#include "store/querytext.h"
#include "store/schema.h"
#include "store/seed.h"
#include "store/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

namespace app {

namespace {

using Command = Invocation::Command;

struct OptionSpec
{
    const char *name;
    bool takesValue;
    QList<Command> commands;
};

const QList<OptionSpec> &optionSpecs()
{
    static const QList<OptionSpec> specs{
        {"--database", true, {Command::Window, Command::Evaluate, Command::List, Command::Export, Command::ImportAccess, Command::Report,
                         Command::Archive, Command::History, Command::Promote}},
        {"--norms", true, {Command::Init}},
        {"--demo", false, {Command::Init}},
        {"--cutoff", true, {Command::Evaluate, Command::Report, Command::Archive}},
        {"--class", true, {Command::Evaluate, Command::List, Command::Export, Command::Report, Command::Archive}},
        {"--sort", true, {Command::Evaluate, Command::List, Command::Export}},
        {"--output", true, {Command::Export, Command::Report}},
        {"--children", false, {Command::Report}},
        {"--child", true, {Command::History}},
        {"--map", true, {Command::Promote}},
        {"--yes", false, {Command::Promote}},
    };
    return specs;
}

enum class Access { Read, Write };

// Opens the database with the children view filtered and sorted as asked.
// A command that writes imports the old program's dat.mdb beside a missing
// dat.db first; one that only reads opens the file read-only and never
// creates or changes it.
void openView(store::Session &session, const Invocation &inv, QTextStream &err, Access access)
{
    if (access == Access::Write) {
        const QString notice = store::importLegacyBeside(inv.database);
        if (!notice.isEmpty())
            err << notice << '\n';
    } else if (const QString legacy = store::legacyWaitingBeside(inv.database); !legacy.isEmpty()) {
        throw store::Error(QStringLiteral("找不到数据库文件：%1。旁边的旧版数据库 %2 还没有导入，打开窗口或运行 tavrisk evaluate 时会导入它")
                               .arg(QDir::toNativeSeparators(inv.database), QDir::toNativeSeparators(legacy)));
    }
    store::RecordSet &children = session.children();
    if (inv.className) {
        children.setFilter(store::filterText(store::schema::kClass, *inv.className));
        children.setFiltered(true);
    }
    if (inv.sort)
        children.setSort(*inv.sort);
    session.open(inv.database, access == Access::Read);
}

// What an evaluate that found no child to grade says: a class that no child
// has and that is none of the ten is most likely mistyped.
void reportNoChildren(const Invocation &inv, QTextStream &err)
{
    if (!inv.className) {
        err << QStringLiteral("没有评价任何儿童：数据库中没有儿童。") << '\n';
        return;
    }
    if (!store::schema::classNames().contains(*inv.className))
        throw store::Error(QStringLiteral("没有班级为“%1”的儿童，没有评价任何儿童").arg(*inv.className));
    err << QStringLiteral("没有评价任何儿童：%1中没有儿童。").arg(*inv.className) << '\n';
}

// The output file, refused where it is one the command reads (the
// database, its journals, the program).
QString checkedOutput(const Invocation &inv)
{
    QStringList read = store::filesReadWith(inv.database);
    read << QCoreApplication::applicationFilePath();
    return store::checkOutputPath(inv.output, read);
}

// A wrong cut-off date fails before anything is opened.
void checkCutoff(const Invocation &inv)
{
    if (inv.cutoff && !inv.cutoff->isEmpty())
        evaluation::parseDate(*inv.cutoff);
}

// The cut-off given, or today with the notice that says so.
QString cutoffOrToday(const Invocation &inv, QTextStream &err)
{
    if (inv.cutoff && !inv.cutoff->isEmpty())
        return *inv.cutoff;
    err << evaluation::noCutoffNotice() << '\n';
    err.flush();
    return evaluation::todayText();
}

} // namespace

QString usage()
{
    return QStringLiteral(
        "用法：\n"
        "  tavrisk [--database FILE]                      打开窗口\n"
        "  tavrisk init FILE [--norms NAME] [--demo]      新建数据库（NAME：%1，缺省为现行国家标准 WS/T 423—2022；\n"
        "                                                 --demo 加入示例儿童）\n"
        "  tavrisk evaluate [--database FILE] [--cutoff DATE] [--class NAME] [--sort \"COLUMN ASC\"]\n"
        "                                                 自动评价（DATE 如 2007-4-1，缺省为今天）\n"
        "  tavrisk list [--database FILE] [--class NAME] [--sort \"COLUMN ASC\"]\n"
        "                                                 输出可导入格式到标准输出\n"
        "  tavrisk export [--database FILE] --output FILE.xlsx [--class NAME] [--sort \"COLUMN ASC\"]\n"
        "                                                 输出为 Excel 文件\n"
        "  tavrisk import-access SOURCE.mdb --database FILE\n"
        "                                                 把旧版 Access 数据库导入新的数据库\n"
        "  tavrisk report [--database FILE] [--cutoff DATE] [--class NAME] [--children] --output FILE\n"
        "                                                 体检统计（--children：需随访儿童名单）；FILE 为 .csv（- 为标准输出）、\n"
        "                                                 .xlsx 或 .pdf\n"
        "  tavrisk archive [--database FILE] [--cutoff DATE] [--class NAME]\n"
        "                                                 存档本次体检（日期为截止日期）\n"
        "  tavrisk history [--database FILE] --child ID   一名儿童存档的历次体检（CSV）\n"
        "  tavrisk promote [--database FILE] [--map FROM=TO]... [--yes]\n"
        "                                                 新学年升班（不带 --yes 只列出升班计划）\n"
        "  tavrisk --help | --version\n"
        "FILE 缺省为程序文件夹中的 dat.db：%2\n")
        .arg(store::normSetNames().join(QLatin1Char('|')), QDir::toNativeSeparators(defaultDatabase()));
}

QString defaultDatabase()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dat.db"));
}

Invocation parseArguments(const QStringList &arguments)
{
    Invocation inv;
    inv.norms = store::normSetNames().first();
    QStringList positional;
    QList<QString> seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            inv.command = Command::Help;
            return inv;
        }
        if (arg == QLatin1String("--version")) {
            inv.command = Command::Version;
            return inv;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            positional << arg;
            continue;
        }
        QString value;
        bool hasInlineValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInlineValue = true;
        }
        const auto spec = std::find_if(optionSpecs().begin(), optionSpecs().end(),
                                       [&](const OptionSpec &s) { return arg == QLatin1String(s.name); });
        if (spec == optionSpecs().end())
            throw UsageError{QStringLiteral("未知的选项：%1").arg(arg)};
        if (seen.contains(arg) && arg != QLatin1String("--map"))
            throw UsageError{QStringLiteral("选项重复：%1").arg(arg)};
        seen << arg;
        if (spec->takesValue && !hasInlineValue) {
            if (i + 1 >= arguments.size())
                throw UsageError{QStringLiteral("选项 %1 缺少值").arg(arg)};
            value = arguments.at(++i);
        } else if (!spec->takesValue && hasInlineValue) {
            throw UsageError{QStringLiteral("选项 %1 不带值").arg(arg)};
        }
        if (arg == QLatin1String("--database")) {
            inv.database = value;
            inv.databaseGiven = true;
        } else if (arg == QLatin1String("--norms")) {
            if (!store::normSetNames().contains(value))
                throw UsageError{QStringLiteral("没有这套标准：%1（可用：%2）").arg(value, store::normSetNames().join(QStringLiteral("、")))};
            inv.norms = value;
        } else if (arg == QLatin1String("--demo")) {
            inv.demo = true;
        } else if (arg == QLatin1String("--cutoff")) {
            inv.cutoff = value;
        } else if (arg == QLatin1String("--class")) {
            inv.className = value;
        } else if (arg == QLatin1String("--sort")) {
            inv.sort = value;
        } else if (arg == QLatin1String("--output")) {
            inv.output = value;
        } else if (arg == QLatin1String("--children")) {
            inv.followUps = true;
        } else if (arg == QLatin1String("--map")) {
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            if (eq <= 0 || eq == value.size() - 1)
                throw UsageError{QStringLiteral("--map 应写成 原班级=新班级：%1").arg(value)};
            inv.classMap << qMakePair(value.left(eq), value.mid(eq + 1));
        } else if (arg == QLatin1String("--yes")) {
            inv.yes = true;
        } else if (arg == QLatin1String("--child")) {
            bool ok = false;
            inv.child = value.toLongLong(&ok);
            if (!ok)
                throw UsageError{QStringLiteral("--child 应为儿童的编号（整数）：%1").arg(value)};
        }
    }

    static const QList<QPair<QString, Command>> commands{
        {QStringLiteral("init"), Command::Init},         {QStringLiteral("evaluate"), Command::Evaluate},
        {QStringLiteral("list"), Command::List},         {QStringLiteral("export"), Command::Export},
        {QStringLiteral("import-access"), Command::ImportAccess}, {QStringLiteral("report"), Command::Report},
        {QStringLiteral("archive"), Command::Archive},   {QStringLiteral("history"), Command::History},
        {QStringLiteral("promote"), Command::Promote}};
    qsizetype wantedPositionals = 0;
    if (!positional.isEmpty()) {
        const auto it = std::find_if(commands.begin(), commands.end(),
                                     [&](const auto &c) { return c.first == positional.first(); });
        if (it == commands.end())
            throw UsageError{QStringLiteral("未知的命令：%1").arg(positional.first())};
        inv.command = it->second;
        wantedPositionals = (inv.command == Command::Init || inv.command == Command::ImportAccess) ? 2 : 1;
    }
    if (positional.size() != wantedPositionals) {
        throw UsageError{positional.size() < wantedPositionals ? QStringLiteral("缺少文件名")
                                                               : QStringLiteral("多余的参数：%1").arg(positional.last())};
    }
    for (const QString &option : seen) {
        const auto spec = std::find_if(optionSpecs().begin(), optionSpecs().end(),
                                       [&](const OptionSpec &s) { return option == QLatin1String(s.name); });
        if (!spec->commands.contains(inv.command))
            throw UsageError{QStringLiteral("这个命令没有选项 %1").arg(option)};
    }
    if (inv.command == Command::Init) {
        inv.database = positional.at(1);
        inv.databaseGiven = true;
    }
    if (inv.command == Command::ImportAccess) {
        inv.source = positional.at(1);
        if (!inv.databaseGiven)
            throw UsageError{QStringLiteral("import-access 需要 --database FILE")};
    }
    if (inv.command == Command::Export && inv.output.isEmpty())
        throw UsageError{QStringLiteral("export 需要 --output FILE.xlsx")};
    if (inv.command == Command::History && !inv.child)
        throw UsageError{QStringLiteral("history 需要 --child ID")};
    if (inv.command == Command::Report && inv.output.isEmpty())
        throw UsageError{QStringLiteral("report 需要 --output FILE（.csv、.xlsx、.pdf，或 - 为标准输出）")};
    return inv;
}

store::ImportSummary importInChildProcess(const QString &source, const QString &target)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRISK_IMPORT_HERE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("import-access"), source, QStringLiteral("--database"), target});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
        store::removeStaleParts(target);
        throw store::Error(QStringLiteral("读 Access 数据库 %1 时出错（文件可能已损坏），没有导入任何数据")
                               .arg(QDir::toNativeSeparators(source)));
    }
    if (child.exitCode() != 0) {
        // The last line is the child's message; the Access reader may have said things before it.
        QString message = QString::fromUtf8(child.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last();
        if (message.endsWith(QLatin1Char('.')))
            message.chop(1);
        throw store::Error(message);
    }
    // The child's last line: "<children> <norm rows>".
    const QStringList counts = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
    return {counts.value(0).toInt(), counts.value(1).toInt()};
}

namespace {

int runCommandOnce(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    try {
        switch (inv.command) {
        case Command::Help:
            out << usage();
            return 0;
        case Command::Version:
            out << QStringLiteral("tavrisk %1\n").arg(QCoreApplication::applicationVersion());
            return 0;
        case Command::Init:
            store::createDatabase(inv.database, inv.norms, inv.demo);
            return 0;
        case Command::Evaluate: {
            checkCutoff(inv);
            store::Session session;
            openView(session, inv, err, Access::Write);
            const QString cutoff = cutoffOrToday(inv, err);
            const evaluation::RunSummary summary = evaluation::evaluateChildren(session.children(), session.lookup(), cutoff);
            if (session.children().rowCount() == 0)
                reportNoChildren(inv, err);
            else
                err << evaluation::summaryText(summary) << '\n';
            return 0;
        }
        case Command::List: {
            store::Session session;
            openView(session, inv, err, Access::Read);
            QString text;
            try {
                output::textListing(session.children(), store::schema::childColumns(), text);
            } catch (...) {
                out << text;
                throw;
            }
            out << text;
            return 0;
        }
        case Command::ImportAccess: {
            if (qEnvironmentVariableIsSet("TAVRISK_IMPORT_HERE")) {
                // The child of importInChildProcess: the figures for the parent.
                const store::ImportSummary summary = store::importAccess(inv.source, inv.database);
                out << summary.children << ' ' << summary.normRows << '\n';
                return 0;
            }
            const store::ImportSummary summary = store::runAccessImport(inv.source, inv.database);
            out << QStringLiteral("已导入 %1 名儿童和 %2 行标准数据。\n").arg(summary.children).arg(summary.normRows);
            return 0;
        }
        case Command::Export: {
            const QString target = checkedOutput(inv);
            store::Session session;
            openView(session, inv, err, Access::Read);
            output::exportWorkbook(session.children(), output::childColumnsAsGrid(), target);
            return 0;
        }
        case Command::Report: {
            checkCutoff(inv);
            const QString target = inv.output == QLatin1String("-") ? inv.output : checkedOutput(inv);
            store::Session session;
            openView(session, inv, err, Access::Read);
            writeReport(session, cutoffOrToday(inv, err), target, inv.followUps, out);
            return 0;
        }
        case Command::Archive: {
            checkCutoff(inv);
            store::Session session;
            openView(session, inv, err, Access::Write);
            const QString cutoff = cutoffOrToday(inv, err);
            const int kept = evaluation::archiveCheckups(session.children(), *session.database(),
                                                         evaluation::readReference(*session.database()), cutoff);
            err << QStringLiteral("已存档 %1 名儿童的体检（日期 %2）。").arg(kept).arg(evaluation::checkupDate(cutoff)) << '\n';
            return 0;
        }
        case Command::History: {
            store::Session session;
            openView(session, inv, err, Access::Read);
            out << output::csvRecord(output::historyTitles());
            for (const store::Checkup &c : store::checkupsOf(*session.database(), *inv.child))
                out << output::csvRecord(output::historyRow(c));
            return 0;
        }
        case Command::Promote: {
            QList<store::ClassMove> changes;
            for (const auto &[from, to] : inv.classMap)
                changes << store::ClassMove{from, to, 0};
            const QList<store::ClassMove> mapping = store::withChanges(store::defaultPromotion(), changes);
            store::Session session;
            openView(session, inv, err, inv.yes ? Access::Write : Access::Read);
            store::Database &db = *session.database();
            if (const int unkept = store::childrenNotArchived(db); unkept > 0)
                err << QStringLiteral("有 %1 名儿童的本次体检尚未存档：升班前可先运行 tavrisk archive。").arg(unkept) << '\n';
            const QList<store::ClassMove> plan = store::promotionPlan(db, mapping);
            if (!inv.yes) {
                out << QStringLiteral("升班计划（加 --yes 执行）：\n");
                for (const store::ClassMove &m : plan)
                    out << QStringLiteral("%1，%2 名儿童 → %3\n").arg(m.from).arg(m.children).arg(m.to);
                return 0;
            }
            const int moved = store::promote(db, mapping);
            for (const store::ClassMove &m : plan) {
                if (m.children > 0 && m.from != m.to)
                    out << QStringLiteral("%1：%2 名儿童 → %3\n").arg(m.from).arg(m.children).arg(m.to);
            }
            out << QStringLiteral("已升班 %1 名儿童。\n").arg(moved);
            return 0;
        }
        case Command::Window:
            break;
        }
    } catch (const store::Error &e) {
        out.flush();
        err << store::errorBoxText(e.message()) << '\n';
        return 1;
    } catch (const std::exception &e) {
        out.flush();
        err << store::errorBoxText(QString::fromLocal8Bit(e.what())) << '\n';
        return 1;
    }
    return 1;
}

} // namespace

int runCommand(const Invocation &given, QTextStream &out, QTextStream &err)
{
    Invocation inv = given;
    if (inv.database.isEmpty())
        inv.database = defaultDatabase();
    const int code = runCommandOnce(inv, out, err);
    // What was written must have arrived: a full disk or a closed pipe is a failure.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        const auto *file = qobject_cast<QFileDevice *>(out.device());
        err << QStringLiteral("不能写出结果：%1").arg(file ? file->errorString() : QStringLiteral("写入失败")) << '\n';
        return 1;
    }
    return code;
}

} // namespace app
