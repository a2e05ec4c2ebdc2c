// A sheet read by another process and handed over a row at a time, as one
// line of JSON per row: the old workbooks' reader runs there, so that a
// damaged file that upsets it cannot harm the program.
#include "sheet.h"

#include "store/base/error.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace import {

namespace {

QJsonArray cellJson(const Cell &cell)
{
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::Text:
        return {QStringLiteral("T"), cell.text};
    case Cell::Kind::Number:
        return {QStringLiteral("N"), cell.number};
    case Cell::Kind::Date:
        return {QStringLiteral("D"), cell.date.toString(Qt::ISODate)};
    case Cell::Kind::NoValue:
        return {QStringLiteral("X"), cell.text};
    case Cell::Kind::Unreadable:
        return {QStringLiteral("U"), cell.text};
    }
    return {};
}

// The cell of a line's entry; false where it is none the writer makes.
bool cellFrom(const QJsonValue &value, Cell &cell)
{
    const QJsonArray a = value.toArray();
    if (a.isEmpty())
        return value.isArray();
    const QString kind = a.at(0).toString();
    if (kind == QLatin1String("N")) {
        cell.kind = Cell::Kind::Number;
        cell.number = a.at(1).toDouble();
        return a.at(1).isDouble();
    }
    cell.text = a.at(1).toString();
    if (cell.text.size() > kMaxCellChars)
        return false;
    if (kind == QLatin1String("T")) {
        cell.kind = Cell::Kind::Text;
    } else if (kind == QLatin1String("D")) {
        cell.kind = Cell::Kind::Date;
        cell.date = QDate::fromString(cell.text, Qt::ISODate);
        return cell.date.isValid();
    } else if (kind == QLatin1String("X")) {
        cell.kind = Cell::Kind::NoValue;
    } else if (kind == QLatin1String("U")) {
        cell.kind = Cell::Kind::Unreadable;
    } else {
        return false;
    }
    return true;
}

class ChildSheet final : public SheetReader
{
public:
    ChildSheet(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, const QString &file)
        : m_shown(QDir::toNativeSeparators(file))
    {
        m_child.setProcessEnvironment(environment);
#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
        // A small damaged file can declare millions of cells, which the
        // reader would make room for: the child has the memory and the time
        // of a class list, and a file past them is damaged.
        m_child.setChildProcessModifier([] {
            const rlimit memory{kChildMemory, kChildMemory};
            const rlimit seconds{kChildSeconds, kChildSeconds};
            ::setrlimit(RLIMIT_AS, &memory);
            ::setrlimit(RLIMIT_CPU, &seconds);
        });
#endif
        m_child.start(program, arguments, QIODevice::ReadOnly);
        try {
            const QJsonDocument head = QJsonDocument::fromJson(line());
            if (head.object().contains(QStringLiteral("error")))
                throw store::Error(head.object().value(QStringLiteral("error")).toString());
            if (!head.object().contains(QStringLiteral("sheet")))
                throw store::Error(damaged());
            m_name = head.object().value(QStringLiteral("sheet")).toString();
        } catch (...) {
            stop();
            throw;
        }
    }
    ~ChildSheet() override { stop(); }

    QString sheetName() const override { return m_name; }

    bool nextRow(SheetRow &row) override
    {
        const QByteArray text = line();
        if (text.isEmpty())
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(text);
        if (document.isObject())
            throw store::Error(document.object().value(QStringLiteral("error")).toString(damaged()));
        const QJsonArray entry = document.array();
        const QJsonArray cells = entry.at(1).toArray();
        row.number = entry.at(0).toInteger();
        row.cells.clear();
        for (const QJsonValue &value : cells) {
            Cell cell;
            if (!cellFrom(value, cell))
                throw store::Error(damaged());
            row.cells << cell;
        }
        if (row.number <= m_last)
            throw store::Error(damaged());
        m_last = row.number;
        return true;
    }

private:
    void stop()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished(-1);
        }
    }

    QString damaged() const
    {
        return QStringLiteral("读 %1 时出错（文件可能已损坏，或大得不像一份花名册），没有导入；请在 Excel 或 WPS 中打开，另存为 .xlsx 后再导入").arg(m_shown);
    }

#ifdef Q_OS_UNIX
    static constexpr rlim_t kChildMemory = 256 * 1024 * 1024;
    static constexpr rlim_t kChildSeconds = 60;
#endif

    // The child's next line: a row, the child's own message where it could
    // not read the file, or empty where it has ended.
    QByteArray line()
    {
        while (!m_child.canReadLine()) {
            if (m_child.state() == QProcess::NotRunning || !m_child.waitForReadyRead(-1)) {
                if (m_child.canReadLine())
                    break;
                m_child.waitForFinished(-1);
                // A child that stopped half-way (a crash) is no end.
                if (m_child.bytesAvailable() > 0 || m_child.exitStatus() != QProcess::NormalExit || m_child.exitCode() != 0)
                    throw store::Error(damaged());
                return {};
            }
        }
        return m_child.readLine();
    }

    QProcess m_child;
    QString m_shown;
    QString m_name;
    qint64 m_last = 0;
};

} // namespace

int writeRows(const std::function<std::unique_ptr<SheetReader>()> &open, QIODevice &out)
{
    const auto line = [&](const QJsonDocument &document) { out.write(document.toJson(QJsonDocument::Compact) + '\n'); };
    try {
        const std::unique_ptr<SheetReader> reader = open();
        line(QJsonDocument(QJsonObject{{QStringLiteral("sheet"), reader->sheetName()}}));
        for (SheetRow row; reader->next(row);) {
            QJsonArray cells;
            for (const Cell &cell : std::as_const(row.cells))
                cells << cellJson(cell);
            line(QJsonDocument(QJsonArray{row.number, cells}));
        }
    } catch (const store::Error &e) {
        line(QJsonDocument(QJsonObject{{QStringLiteral("error"), e.message()}}));
        return 1;
    }
    return 0;
}

std::unique_ptr<SheetReader> readInChildProcess(const QString &program, const QStringList &arguments,
                                                const QProcessEnvironment &environment, const QString &file)
{
    return std::make_unique<ChildSheet>(program, arguments, environment, file);
}

} // namespace import
