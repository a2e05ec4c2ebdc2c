#include "files.h"

#include "location.h"

#include "error.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstring>
#include <filesystem>
#include <functional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace store {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

Error cannotWrite(const QString &to, const QString &why)
{
    return Error(QStringLiteral("不能写入 %1：%2").arg(native(to), why));
}

Error existsError(const QString &path)
{
    return Error(QStringLiteral("文件已存在，不会覆盖：%1").arg(native(path)));
}

// Moves from over to, replacing a file there in one step.
void renameOver(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error)
        throw cannotWrite(to, QString::fromLocal8Bit(error.message()));
}

// Renames without ever replacing a file at to: a hard link fails on an
// existing name. Where the disk has no hard links (FAT), a check before
// the rename is the best there is.
void renameNoReplace(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::create_hard_link(fsPath(from), fsPath(to), error);
    if (!error) {
        QFile::remove(from);
        return;
    }
    if (error == std::errc::file_exists || QFileInfo(to).isSymLink())
        throw existsError(to);
    checkNewPath(to);
    renameOver(from, to);
}

bool sameFile(const QString &a, const QString &b)
{
    std::error_code error;
    return std::filesystem::equivalent(fsPath(a), fsPath(b), error) && !error;
}


// Within one disk: the file at from becomes the ordinary file at to.
void placeFile(const QString &from, const QString &to, bool replace)
{
    syncFile(from);
    QFile::setPermissions(from, newFilePermissions(QFileInfo(to).absolutePath()));
    if (replace)
        renameOver(from, to);
    else
        renameNoReplace(from, to);
}

} // namespace

#ifdef Q_OS_UNIX
namespace {

// The process's file mode creation mask: from the kernel's status of the
// process where it tells it, else by setting it and back.
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            bool ok = false;
            if (line.startsWith("Umask:")) {
                const mode_t mask = mode_t(line.mid(6).trimmed().toUInt(&ok, 8));
                if (ok)
                    return mask;
            }
        }
    }
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

QFile::Permissions permissionsOf(mode_t mode)
{
    QFile::Permissions p;
    const std::pair<mode_t, QFile::Permission> bits[] = {
        {S_IRUSR, QFile::ReadOwner}, {S_IWUSR, QFile::WriteOwner}, {S_IRGRP, QFile::ReadGroup},
        {S_IWGRP, QFile::WriteGroup}, {S_IROTH, QFile::ReadOther}, {S_IWOTH, QFile::WriteOther}};
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            p |= permission;
    }
    if (p & QFile::ReadOwner)
        p |= QFile::ReadUser;
    if (p & QFile::WriteOwner)
        p |= QFile::WriteUser;
    return p;
}

} // namespace

QFile::Permissions newFilePermissions(const QString &folder)
{
    mode_t mode = 0666 & ~creationMask();
    struct stat status{};
    if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && (status.st_mode & 077) == 0)
        mode &= 0700; // a private folder's files stay private
    return permissionsOf(mode);
}

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno)));
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        throw cannotWrite(path, QString::fromLocal8Bit(std::strerror(error)));
}
#else
QFile::Permissions newFilePermissions(const QString &)
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
}

void syncFile(const QString &) {}
#endif

void makePrivateFolderFor(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo::exists(folder))
        return;
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Error(QStringLiteral("不能新建文件夹 %1").arg(native(folder)));
}

QString finalTarget(const QString &path)
{
    QString at = QFileInfo(path).absoluteFilePath();
    // A chain of links, some of whose ends may not exist yet: followed one
    // link at a time to where it ends, as the system would when opening it.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(at);
        if (!info.isSymLink())
            return at;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return at;
        at = QDir::cleanPath(QDir(info.absolutePath()).absoluteFilePath(next));
    }
    throw Error(QStringLiteral("不能输出到 %1：链接太多层").arg(native(path)));
}

const QString &checkNewPath(const QString &path)
{
    if (QFileInfo::exists(path))
        throw existsError(path);
    return path;
}

bool processRunning(qint64 pid)
{
#ifdef Q_OS_UNIX
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return true; // not known: keep the file
#endif
}

PartFile::PartFile(const QString &target) : m_target(target)
{
    const QFileInfo info(target);
    if (!info.absoluteDir().exists())
        throw Error(QStringLiteral("文件夹不存在：%1").arg(native(info.absolutePath())));
    removeStaleParts(target);
    QTemporaryFile file(info.absoluteDir().filePath(
        QStringLiteral(".%1.%2.XXXXXX.part").arg(info.fileName()).arg(QCoreApplication::applicationPid())));
    file.setAutoRemove(false);
    if (!file.open())
        throw Error(QStringLiteral("不能在 %1 中新建文件：%2").arg(native(info.absolutePath()), file.errorString()));
    m_path = file.fileName();
}

PartFile::~PartFile()
{
    if (!m_placed)
        QFile::remove(m_path);
}

void PartFile::putInPlace(bool replace)
{
    placeFile(m_path, m_target, replace);
    m_placed = true;
}

void moveIntoPlace(const QString &from, const QString &to, bool replace)
{
    if (sameFile(QFileInfo(from).absolutePath(), QFileInfo(to).absolutePath())) {
        placeFile(from, to, replace);
        return;
    }
    // Another folder, maybe another disk: a copy beside the target first,
    // then that into place.
    PartFile beside(to);
    QFile::remove(beside.path());
    if (!QFile::copy(from, beside.path()))
        throw cannotWrite(to, QStringLiteral("复制失败"));
    beside.putInPlace(replace);
    QFile::remove(from);
}

QString checkOutputPath(const QString &path, const QStringList &readFiles)
{
    // A link stays a link: the file it ends at is written.
    const QString target = finalTarget(path);
    for (const QString &read : readFiles) {
        if (sameFile(target, read) || QFileInfo(target).absoluteFilePath() == QFileInfo(read).absoluteFilePath())
            throw Error(QStringLiteral("不能输出到 %1：程序正在读这个文件").arg(native(path)));
    }
    std::error_code error;
    const auto status = std::filesystem::status(fsPath(target), error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Error(QStringLiteral("不能输出到 %1：它不是普通文件").arg(native(path)));
    return target;
}

QStringList filesReadWith(const QString &database)
{
    if (isServerLocation(database))
        return {};
    const QFileInfo info(database);
    return {info.absoluteFilePath(), info.absoluteFilePath() + QStringLiteral("-journal"),
            info.absoluteFilePath() + QStringLiteral("-wal"), info.absoluteFilePath() + QStringLiteral("-shm"),
            info.absoluteDir().filePath(QStringLiteral("dat.mdb"))};
}

namespace {

// Every name in a folder as the system gives them (unsorted, undecoded):
// looked through on every opening of a file, also of each of hundreds of
// kindergartens' files in one folder.
void forEachName(const QString &folder, const std::function<void(QByteArrayView)> &take)
{
#ifdef Q_OS_UNIX
    DIR *entries = ::opendir(QFile::encodeName(folder).constData());
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries))
        take(QByteArrayView(entry->d_name));
    ::closedir(entries);
#else
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        take(QFile::encodeName(it.fileName()));
    }
#endif
}

} // namespace

void removeStaleParts(const QString &target)
{
    const QFileInfo info(target);
    const QRegularExpression part(QStringLiteral("^\\.%1\\.(\\d+)\\.[^.]+\\.part$")
                                      .arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.absoluteDir();
    const QByteArray prefix = QFile::encodeName(QLatin1Char('.') + info.fileName() + QLatin1Char('.'));
    QStringList stale;
    forEachName(folder.path(), [&](QByteArrayView name) {
        if (!name.startsWith(prefix) || !name.endsWith(".part"))
            return;
        const QString decoded = QFile::decodeName(name.toByteArray());
        const QRegularExpressionMatch match = part.match(decoded);
        if (match.hasMatch() && !processRunning(match.captured(1).toLongLong()))
            stale << decoded;
    });
    for (const QString &name : std::as_const(stale))
        QFile::remove(folder.filePath(name));
}

} // namespace store
