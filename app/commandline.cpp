#include "commandline.h"
#include "checkupcommands.h"

#include "evaluation/rules.h"
#include "evaluation/checkuptasks.h"
#include "evaluation/run.h"
#include "output/listing.h"
#include "output/workbook.h"
#include "import/accessimport.h"
#include "import/sheet.h"
#include "store/base/error.h"
#include "store/base/location.h"
#include "store/databasecopy.h"
#include "store/districtcopy.h"
#include "store/kindergartencopy.h"
#include "store/district.h"
#include "store/base/files.h"
#include "store/meta.h"
#include "store/checkups.h"
#include "store/promotion.h"
#include "store/schemacheck.h"
#include "store/records/querytext.h"
#include "store/base/schema.h"
#include "store/newdatabase.h"
#include "store/normsets.h"
#include "store/records/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFile>
#include <QProcess>
#include <QTextStream>

namespace app {

namespace {

using Command = Invocation::Command;

enum class Access { Read, Write };

ChartWriter &chartWriter()
{
    static ChartWriter writer;
    return writer;
}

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
    } else if (inv.inKindergarten) {
        children.setFilter(store::filterText(store::schema::kClass, store::graduatedClass(), true));
        children.setFiltered(true);
    }
    if (inv.sort)
        children.setSort(*inv.sort);
    session.open(inv.database, access == Access::Read, true);
    // A class that no child is in and that is none of the kindergarten's
    // is most likely mistyped: every command refuses it alike.
    if (inv.className && children.rowCount() == 0 && !store::schema::classNames().contains(*inv.className)
        && *inv.className != store::graduatedClass()) {
        const QString unknown = QStringLiteral("没有班级为“%1”的儿童").arg(*inv.className);
        throw store::Error(inv.command == Command::Evaluate ? unknown + QStringLiteral("，没有评价任何儿童") : unknown);
    }
}

// What an evaluate that found no child to grade says.
void reportNoChildren(const Invocation &inv, QTextStream &err)
{
    if (!inv.className) {
        err << QStringLiteral("没有评价任何儿童：数据库中没有儿童。") << '\n';
        return;
    }
    err << QStringLiteral("没有评价任何儿童：%1中没有儿童。").arg(*inv.className) << '\n';
}

// The output file, refused where it is one the command reads (the
// database, its journals, the program).
QString checkedOutput(const Invocation &inv)
{
    QStringList read = store::filesReadWith(inv.database);
    for (const QString &database : inv.databases)
        read << store::filesReadWith(database);
    read << QCoreApplication::applicationFilePath();
    return store::checkOutputPath(inv.output, read);
}

// A wrong cut-off date fails before anything is opened.
CsvTable csvTable(const Invocation &inv)
{
    return inv.followUps ? CsvTable::FollowUps : inv.growth ? CsvTable::Growth : CsvTable::Statistics;
}

// The day a class list's measures were taken: --date, else today; a day to
// come is refused (no list can hold its measures yet).
QDate measuredOn(const Invocation &inv)
{
    if (!inv.measured)
        return QDate::currentDate();
    const QDate day = evaluation::Cutoff(*inv.measured).date();
    if (day > QDate::currentDate())
        throw store::Error(QStringLiteral("测量日期 %1 晚于今天").arg(*inv.measured));
    if (!store::isMeasureDay(day))
        throw store::Error(QStringLiteral("测量日期 %1 不在 2000 年到 2178 年之间").arg(*inv.measured));
    return day;
}

// The child --child names: its 编号, or the one child of that name.
qint64 childOf(const Invocation &inv, store::Session &session)
{
    return inv.child ? *inv.child : store::childIdByName(*session.database(), inv.childName);
}

// The cut-off given, or today: read before anything is opened, so that a
// wrong date fails first.
evaluation::Cutoff cutoffOf(const Invocation &inv)
{
    evaluation::Cutoff cutoff = evaluation::Cutoff::typedOrToday(inv.cutoff.value_or(QString()));
    cutoff.setRoundStart(inv.since.value_or(QString()));
    return cutoff;
}

// Says so where no cut-off was given.
const evaluation::Cutoff &told(const evaluation::Cutoff &cutoff, QTextStream &err)
{
    if (cutoff.wasEmpty()) {
        err << evaluation::noCutoffNotice() << '\n';
        err.flush();
    }
    return cutoff;
}

// The report's cut-off: the one given, else the one the last run or the
// last report kept (where the window's report box starts too), else today;
// the user is told which day was used.
evaluation::Cutoff reportCutoff(const evaluation::Cutoff &given, store::Database &db, QTextStream &err)
{
    if (given.wasEmpty()) {
        try {
            if (const QString kept = store::metaValue(db, store::metakey::kReportCutoff); !kept.trimmed().isEmpty()) {
                evaluation::Cutoff cutoff(kept);
                cutoff.setRoundStart(given.roundStart());
                err << QStringLiteral("没有给出截止日期，用上次评价或统计的截止日期 %1。").arg(cutoff.text()) << '\n';
                err.flush();
                return cutoff;
            }
        } catch (const store::Error &) {
            // A date that does not read (a file changed by hand): today, as said.
        }
    }
    return told(given, err);
}

} // namespace
namespace {

QString canonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

} // namespace

bool usesUserDataFolder(const QString &programFolder, const QString &installedFolder)
{
    if (installedFolder.isEmpty() || canonicalFolder(programFolder) != canonicalFolder(installedFolder))
        return false;
    const QDir beside(programFolder);
    return !QFileInfo::exists(beside.filePath(QStringLiteral("dat.db"))) && !QFileInfo::exists(beside.filePath(QStringLiteral("dat.mdb")));
}

QString defaultDatabaseIn(const QString &programFolder, const QString &installedFolder, const QString &dataFolder)
{
    const QString folder = usesUserDataFolder(programFolder, installedFolder) ? dataFolder : programFolder;
    return QDir(folder).filePath(QStringLiteral("dat.db"));
}

QString defaultDatabase()
{
    const QString program = QCoreApplication::applicationDirPath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The user's data folder is made only when a database is written into it.
    return defaultDatabaseIn(program, QStringLiteral(TAVRISK_INSTALLED_BINDIR), data);
}

QString defaultDatabasePlace()
{
    return usesUserDataFolder(QCoreApplication::applicationDirPath(), QStringLiteral(TAVRISK_INSTALLED_BINDIR))
               ? QStringLiteral("用户数据文件夹中的 dat.db（程序装在 %1，旁边没有 dat.db 或 dat.mdb）")
                     .arg(QDir::toNativeSeparators(QStringLiteral(TAVRISK_INSTALLED_BINDIR)))
               : QStringLiteral("程序文件夹中的 dat.db");
}
void setChartWriter(ChartWriter writer)
{
    chartWriter() = std::move(writer);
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

std::unique_ptr<import::SheetReader> oldWorkbookInChildProcess(const QString &path, const QString &sheet)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRISK_READ_HERE"), QStringLiteral("1"));
    QStringList arguments{QStringLiteral("import-roster"), path};
    if (!sheet.isEmpty())
        arguments << QStringLiteral("--sheet") << sheet;
    return import::readInChildProcess(QCoreApplication::applicationFilePath(), arguments, environment, path);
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
            if (!inv.databaseGiven)
                store::makePrivateFolderFor(inv.database);
            if (inv.district) {
                if (!store::isServerLocation(inv.database))
                    throw store::Error(QStringLiteral("区域数据库只能建在数据库服务器上（postgresql://…）"));
                store::initServerDatabase(inv.database, inv.norms, false, inv.office);
                return 0;
            }
            store::createDatabase(inv.database, inv.norms, inv.demo);
            return 0;
        case Command::Evaluate: {
            const evaluation::Cutoff cutoff = cutoffOf(inv);
            store::Session session;
            // The run walks the view once, first row to last.
            session.children().setForwardOnly(!inv.sort);
            openView(session, inv, err, Access::Write);
            const evaluation::RunSummary summary = evaluation::gradeChildren(session, told(cutoff, err));
            if (session.children().rowCount() == 0)
                reportNoChildren(inv, err);
            else
                err << evaluation::summaryText(summary) << '\n';
            // A run that could not grade every child says whom, and is no success.
            for (const QString &line : evaluation::ungradedText(summary))
                err << line << '\n';
            return summary.whole() ? 0 : 1;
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
        case Command::ImportRoster: {
            if (qEnvironmentVariableIsSet("TAVRISK_READ_HERE")) {
                // The child of oldWorkbookInChildProcess: the rows for the parent.
                QFile rows;
                if (!rows.open(stdout, QIODevice::WriteOnly))
                    return 1;
                return import::writeRows([&] { return import::readOldWorkbookHere(inv.source, inv.sheet); }, rows);
            }
            const import::RosterOptions options{inv.sheet, inv.className.value_or(QString()), inv.maps, measuredOn(inv)};
            if (inv.yes) {
                Invocation view = inv;
                view.className.reset(); // the class of rows without one, not a view
                store::Session session;
                openView(session, view, err, Access::Write);
                importClassList(*session.database(), inv.source, options, true, out);
                return 0;
            }
            // A preview writes nothing: neither brings an old program's
            // database in nor brings an older database up to date.
            if (const QString legacy = store::legacyWaitingBeside(inv.database); !legacy.isEmpty())
                throw store::Error(QStringLiteral("找不到数据库文件：%1。旁边的旧版数据库 %2 还没有导入，所以还看不出花名册中哪些是已有的儿童；"
                                                  "加 --yes 导入花名册时会先导入它")
                                       .arg(QDir::toNativeSeparators(inv.database), QDir::toNativeSeparators(legacy)));
            store::Database db(inv.database, store::Database::Mode::ReadWrite);
            if (const int version = store::schemaVersion(db); version < store::schema::kVersion)
                out << QStringLiteral("数据库是旧版本（第 %1 版），导入（加 --yes）时会先把它更新到第 %2 版。\n").arg(version).arg(store::schema::kVersion);
            importClassList(db, inv.source, options, false, out);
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
            const evaluation::Cutoff cutoff = cutoffOf(inv);
            if (inv.byKindergarten) {
                const QString target = inv.output == QLatin1String("-") ? inv.output : checkedOutput(inv);
                writeDistrictReport(inv.databases.isEmpty() ? QStringList{inv.database} : inv.databases, told(cutoff, err), target, csvTable(inv), out);
                return 0;
            }
            const QString target = inv.output == QLatin1String("-") ? inv.output : checkedOutput(inv);
            store::Session session;
            // The report walks the view once, first row to last.
            session.children().setForwardOnly(!inv.sort);
            openView(session, inv, err, Access::Read);
            writeReport(session, reportCutoff(cutoff, *session.database(), err), target, reportForm(inv.output), csvTable(inv), out);
            return 0;
        }
        case Command::Archive: {
            const evaluation::Cutoff cutoff = cutoffOf(inv);
            store::Session session;
            session.children().setForwardOnly(!inv.sort);
            openView(session, inv, err, Access::Write);
            archiveCheckups(session, told(cutoff, err), err);
            return 0;
        }
        case Command::History: {
            store::Session session;
            openView(session, inv, err, Access::Read);
            printHistory(session, childOf(inv, session), out, err);
            return 0;
        }
        case Command::Promote: {
            if (inv.undo) {
                store::Session session;
                openView(session, inv, err, Access::Write);
                const int back = store::undoPromotion(*session.database());
                out << QStringLiteral("已撤销上次升班：%1 名儿童回到原班。\n").arg(back);
                return 0;
            }
            QList<store::ClassMove> changes;
            for (const auto &[from, to] : inv.maps)
                changes << store::ClassMove{from, to, 0};
            const QList<store::ClassMove> mapping = store::withChanges(store::defaultPromotion(), changes);
            store::Session session;
            openView(session, inv, err, inv.yes ? Access::Write : Access::Read);
            promoteClasses(session, mapping, inv.yes, out, err);
            return 0;
        }
        case Command::Chart: {
            if (!chartWriter())
                throw store::Error(QStringLiteral("这个程序不能画生长曲线"));
            const QString target = checkedOutput(inv);
            store::Session session;
            openView(session, inv, err, Access::Read);
            chartWriter()(*session.database(), childOf(inv, session), target, inv.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive));
            return 0;
        }
        case Command::Notice: {
            const evaluation::Cutoff cutoff = cutoffOf(inv);
            const QString target = checkedOutput(inv);
            store::Session session;
            openView(session, inv, err, Access::Read);
            std::optional<qint64> child;
            if (inv.child || !inv.childName.isEmpty())
                child = childOf(inv, session);
            const int written = writeNotices(session, told(cutoff, err), target, inv.followUps, child);
            err << QStringLiteral("已写出 %1 名儿童的告知书。").arg(written) << '\n';
            return 0;
        }
        case Command::Kindergarten: {
            store::Database db(inv.database);
            if (inv.action == QLatin1String("add"))
                store::addKindergarten(db, inv.names.at(0), inv.role);
            else if (inv.action == QLatin1String("rename"))
                store::renameKindergarten(db, inv.names.at(0), inv.names.at(1));
            else if (inv.action == QLatin1String("remove"))
                store::removeKindergarten(db, inv.names.at(0));
            out << QStringLiteral("园所,登录角色,儿童数\n");
            for (const store::Kindergarten &k : store::kindergartens(db))
                out << QStringLiteral("%1,%2,%3\n").arg(k.name, k.role).arg(k.children);
            return 0;
        }
        case Command::Copy: {
            // From a server into files: a district's kindergarten, or every one into a folder.
            const bool toFiles = store::isServerLocation(inv.source) && !store::isServerLocation(inv.database);
            if (toFiles && inv.replace)
                throw store::Error(QStringLiteral("--replace 只用于放入区域数据库；复制成文件时不覆盖已有的文件"));
            if (toFiles && !inv.kindergarten && (inv.database.endsWith(QLatin1Char('/')) || QFileInfo(inv.database).isDir())) {
                for (const store::KindergartenFile &file : store::copyDistrictOut(inv.source, inv.database))
                    err << QStringLiteral("已复制园所“%1”（儿童 %2 名）到 %3。").arg(file.name).arg(file.children).arg(QDir::toNativeSeparators(file.path))
                        << '\n';
                return 0;
            }
            QList<store::CopiedTable> copied;
            if (inv.kindergarten)
                copied = toFiles ? store::copyKindergartenOut(inv.source, *inv.kindergarten, inv.database)
                                 : store::copyIntoKindergarten(inv.source, inv.database, *inv.kindergarten, inv.replace);
            else
                copied = toFiles ? store::copyToNewFile(inv.source, inv.database) : store::copyDatabase(inv.source, inv.database);
            qint64 children = 0;
            for (const store::CopiedTable &t : copied) {
                if (t.name == store::schema::kChildren)
                    children = t.rows;
            }
            err << QStringLiteral("已复制 %1 张表（儿童 %2 名）到 %3。").arg(copied.size()).arg(children).arg(store::displayLocation(inv.database))
                << '\n';
            return 0;
        }
        case Command::Heading: {
            store::Session session;
            const bool setting = inv.kindergarten || inv.examinedBy || inv.filledBy;
            openView(session, inv, err, setting || inv.wastingIndex ? Access::Write : Access::Read);
            store::Database &db = *session.database();
            store::ReportHeading heading = store::readReportHeading(db);
            if (setting) {
                heading.kindergarten = inv.kindergarten.value_or(heading.kindergarten);
                heading.examinedBy = inv.examinedBy.value_or(heading.examinedBy);
                heading.filledBy = inv.filledBy.value_or(heading.filledBy);
                store::saveReportHeading(db, heading);
                heading = store::readReportHeading(db);
            }
            if (inv.wastingIndex)
                store::saveWastingIndex(db, *inv.wastingIndex);
            out << QStringLiteral("幼儿园：%1\n体检单位（医生）：%2\n填表人：%3\n消瘦、超重、肥胖按：%4\n")
                       .arg(heading.kindergarten, heading.examinedBy, heading.filledBy, store::wastingIndexName(store::readWastingIndex(db)));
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
