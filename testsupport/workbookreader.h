#pragma once

// Workbooks read back with a real reader (python3 with openpyxl), as a user's
// spreadsheet program would see them.

#include <QFile>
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

} // namespace testsupport
