#pragma once

// The real program run in a process, as a user runs it from a shell. Needs
// TAVRISK_BINARY (tests registered with STARTS_PROGRAM).

#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

struct Result
{
    int code = -1; // -1: the program did not end normally (a signal, a time-out)
    QString out, err;
};

// A command's arguments with --database.
inline QStringList withDatabase(QStringList arguments, const QString &database)
{
    arguments << QStringLiteral("--database") << database;
    return arguments;
}

// Runs the program; stdoutFile, if given, receives its standard output.
inline Result run(const QStringList &arguments, const QString &stdoutFile = QString(),
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(QStringLiteral(TAVRISK_BINARY), arguments);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Runs the program under a shell that first runs setup (a umask, a limit),
// the arguments quoted for the shell.
inline Result runAfter(const QString &setup, const QStringList &arguments)
{
    QStringList quoted;
    for (QString a : arguments)
        quoted << QLatin1Char('\'') + a.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("%1; exec '%2' %3").arg(setup, QStringLiteral(TAVRISK_BINARY), quoted.join(QLatin1Char(' ')))});
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// dat.db with the demo children, made by the program in dir.
inline QString demoDatabase(const QTemporaryDir &dir)
{
    const QString db = dir.filePath(QStringLiteral("dat.db"));
    const Result made = run({QStringLiteral("init"), db, QStringLiteral("--demo")});
    if (made.code != 0)
        qFatal("init failed: %s", qPrintable(made.err));
    return db;
}

} // namespace testsupport
