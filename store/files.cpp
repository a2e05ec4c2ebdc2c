#include "files.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

namespace store {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

Error cannotWrite(const QString &to, const QString &why)
{
    return Error(QStringLiteral("不能写入 %1：%2").arg(QDir::toNativeSeparators(to), why));
}

} // namespace

void moveIntoPlace(const QString &from, const QString &to, bool replace)
{
    if (!replace && QFileInfo::exists(to))
        throw Error(QStringLiteral("文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(to)));
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error == std::errc::cross_device_link) {
        // Another disk: copy beside the target first, then move that over it.
        QTemporaryFile beside(QFileInfo(to).absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(QFileInfo(to).fileName())));
        if (!beside.open())
            throw cannotWrite(to, beside.errorString());
        beside.close();
        QFile::remove(beside.fileName());
        if (!QFile::copy(from, beside.fileName()))
            throw cannotWrite(to, QStringLiteral("复制失败"));
        error.clear();
        std::filesystem::rename(fsPath(beside.fileName()), fsPath(to), error);
        if (!error)
            QFile::remove(from);
    }
    if (error)
        throw cannotWrite(to, QString::fromLocal8Bit(error.message()));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace store
