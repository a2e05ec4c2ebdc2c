#include "viewedworkbooks.h"

#include "store/base/error.h"
#include "store/base/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ui {

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

ViewedWorkbooks::ViewedWorkbooks()
    : m_root(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("workbooks")))
{
    // Folders are named by the program that made them.
    const QDir root(m_root);
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number && pid != QCoreApplication::applicationPid() && !store::processRunning(pid))
            QDir(root.filePath(name)).removeRecursively();
    }
}

ViewedWorkbooks::~ViewedWorkbooks()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString ViewedWorkbooks::folder()
{
    if (!m_folder.isEmpty())
        return m_folder;
    const QString folder = QDir(m_root).filePath(QString::number(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(folder) || !QFile::setPermissions(m_root, kOwnerOnly) || !QFile::setPermissions(folder, kOwnerOnly))
        throw store::Error(QStringLiteral("不能建立文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    m_folder = folder;
    return m_folder;
}

} // namespace ui
