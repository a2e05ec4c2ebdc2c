#pragma once

// Shared by the benchmarks: generated databases, timing, and running one
// measurement in a fresh child process so that its peak memory is its own.

#include <QString>
#include <QStringList>

#include <QList>

#include <functional>

namespace bench {

// A database with the cn2009 norms and n children of every class, ages 2 to 7
// at 2007-4-1, measures spread around the norms so that every grade occurs.
void generate(const QString &path, int n);

// Copies a generated database (so every contender starts from the same file).
QString copyOf(const QString &source, const QString &name);

// Peak resident memory of this process so far, in MB.
double peakMb();

// Runs this benchmark executable again with arguments; returns what it
// printed on its last line, split at blanks (the child's figures).
QStringList measureInChild(const QStringList &arguments);

// Seconds a whole process takes, from its start to its exit, as a user
// waits for it; -1 where it fails.
double wholeProcess(const QString &program, const QStringList &arguments);

// A table printed in Markdown.
void printRow(const QStringList &cells);

// The folder for the generated databases: FOLDER of "--dir FOLDER", else
// one in the temporary folder; made where missing.
QString benchFolder(const QStringList &arguments);

// The main of a benchmark program run as "--one ARGUMENTS..." (one
// measurement in this child process: one gets the arguments after --one) or
// as a whole (all gets the folder and prints the table). Failures go to
// standard error with exit code 1.
int runBenchmark(int argc, char *argv[], const std::function<int(const QStringList &)> &one,
                 const std::function<int(const QString &folder)> &all);

// The median of one figure (column) of repeated measurements.
double median(const QList<QStringList> &runs, int column);

// Runs a program to its end; false (with what it said on standard error)
// where it fails. out, where given, gets what it printed.
bool runQuietly(const QString &program, const QStringList &arguments, QByteArray *out = nullptr);

// Peak resident MB of a whole command, as GNU time measures it.
double peakMbOf(const QStringList &command);

double medianOf(QList<double> values);
QString seconds(double s);
QString ratio(double a, double b);

// A throwaway PostgreSQL server of the benchmark's own (scripts/pgcluster),
// on a Unix socket in /tmp/tavrisk-bench-pg; stopped when it goes.
class Server
{
public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    bool started() const { return m_started; }

private:
    bool m_started = false;
};

// runBenchmark's whole run (no child measurements) with the benchmark's
// server started around it.
int runOnServer(int argc, char *argv[], const std::function<int(const QString &folder)> &all);

// A database on the benchmark's server, logged in as user.
QString location(const QString &database, const QString &user = QStringLiteral("tavrisk"));
// Runs SQL with psql on a database of the benchmark's server.
bool psql(const QString &database, const QString &sql, const QString &user = QStringLiteral("tavrisk"));

} // namespace bench
