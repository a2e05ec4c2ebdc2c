#pragma once

// Workbooks read back with a real reader (python3 with openpyxl), as a user's
// spreadsheet program would see them.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace testsupport {

// Whether a program runs and exits 0 with these arguments.
inline bool programWorks(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The system's python3, where scripts/setup installs openpyxl, before any
// other on PATH.
inline QString workbookPython()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Whether the workbook reader is there.
inline bool haveWorkbookReader()
{
    return programWorks(workbookPython(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
}

// A workbook as the reader sees it: {"sheets": [names in order], "rows": {name: [[cell, ...], ...]}};
// numbers stay numbers, empty cells are null. Empty where it cannot be read.
inline QJsonObject readWorkbook(const QString &path)
{
    QProcess python;
    python.start(workbookPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, openpyxl\n"
                                 "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                                 "print(json.dumps({'sheets': wb.sheetnames, 'rows': {ws.title: [list(r) for r in "
                                 "ws.iter_rows(values_only=True)] for ws in wb.worksheets}}, ensure_ascii=False))\n"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("reader failed: %s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The rows of a workbook's sheet (its first where name is empty).
inline QJsonArray sheetRows(const QJsonObject &book, QString name = {})
{
    if (name.isEmpty())
        name = book.value(QStringLiteral("sheets")).toArray().first().toString();
    return book.value(QStringLiteral("rows")).toObject().value(name).toArray();
}

// A workbook as it prints: converted to PDF by LibreOffice (a profile of
// its own in a temporary folder), its page size from pdfinfo ("841.89 x
// 595.276 pts (A4)") and each page's text. No pages where it cannot be done.
struct PrintedWorkbook
{
    QString pageSize;
    QStringList pages;
};
inline bool haveLibreOffice()
{
    return programWorks(QStringLiteral("libreoffice"), {QStringLiteral("--version")});
}
inline PrintedWorkbook printWorkbook(const QString &path)
{
    PrintedWorkbook printed;
    QTemporaryDir dir;
    QProcess office;
    office.start(QStringLiteral("libreoffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")), QStringLiteral("--headless"),
                  QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), dir.path(), path});
    if (!office.waitForFinished(180000) || office.exitCode() != 0) {
        qWarning("libreoffice failed: %s", office.readAllStandardError().constData());
        return printed;
    }
    const QString pdf = dir.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".pdf"));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(60000);
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Page size:")))
            printed.pageSize = line.mid(10).trimmed();
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(60000);
    printed.pages = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!printed.pages.isEmpty() && printed.pages.last().trimmed().isEmpty())
        printed.pages.removeLast();
    return printed;
}

} // namespace testsupport
