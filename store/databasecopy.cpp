/*
 * Copies the program's tables from one database to another, table by table: make the table, stream
 * its rows through the target's writer, then compare the counts. copyDatabase opens both ends and
 * holds the transaction; copyTables and copyRows work inside it and report trouble by throwing,
 * which leaves the target uncommitted. The source is read within one transaction, so its counts
 * and rows agree with each other.
 */
#include "databasecopy.h"

#include "database.h"
#include "district.h"
#include "newdatabase.h"
#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"

#include <QSqlQuery>

#include <memory>

namespace store {

namespace {

namespace s = schema;

// The program's tables and how each is made, in the order they are made.
QList<std::pair<QString, QString>> tablesToMake(const ColumnTypes &types)
{
    QList<std::pair<QString, QString>> tables;
    const QStringList names = s::programTables();
    const QStringList statements = s::createStatements(types);
    // Names and statements are paired by position, so programTables and createStatements must list
    // the tables in the same order.
    for (qsizetype i = 0; i < names.size(); ++i)
        tables.append({names.at(i), statements.at(i)});
    tables.append({s::kPromotionMoves, s::createPromotionMoves(types)});
    return tables;
}

qint64 countOf(const Database &db, const QString &table, const QString &condition = {})
{
    QSqlQuery q = db.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(s::quoted(table)) + condition);
    db.exec(q);
    // A count is never negative, so -1 can't match a real one and the comparison in copyTables
    // fails.
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

QList<CopiedTable> copyTables(Database &from, Database &to, const std::function<QString(const QString &table)> &rowsOf)
{
    QList<CopiedTable> copied;
    for (const auto &[table, create] : tablesToMake(to.columnTypes())) {
        // A source may lack some of the tables; these are not made in the target either.
        if (!from.hasTable(table))
            continue;
        if (to.hasTable(table))
            throw Error(QStringLiteral("%1 中已经有表 %2，没有复制").arg(to.place(), table));
        to.exec(create);
        // Asked only after the table is made, since copiedColumns compares against the target's
        // columns.
        const QStringList columns = copiedColumns(from, to, table);
        const QString where = rowsOf ? rowsOf(table) : QString();
        const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
        qint64 highestId = 0;
        const qsizetype idColumn = columns.indexOf(s::kId);
        // Rows go over in the order they were added. The lambda sees each one on its way and keeps
        // the largest id, so the table needn't be searched for it afterwards.
        const qint64 count = copyRows(from,
                                      QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
                                          .arg(s::quotedList(columns), s::quoted(table), condition, from.insertionOrder()),
                                      to, table, columns, [&](const QVariantList &values) {
                                          if (idColumn >= 0)
                                              highestId = std::max(highestId, values.at(idColumn).toLongLong());
                                      });
        // The ids were written as given, not drawn from the target's counter. It is told of the
        // highest, or the next new row could get an id already taken.
        if (idColumn >= 0)
            to.engine().rowIdsUsedUpTo(table, highestId);
        const qint64 there = countOf(to, table);
        // Three counts must agree: rows read, rows now in the target, and rows the source counts
        // under the same condition. Reading 100 rows and finding 99 written stops the whole copy.
        if (there != count || countOf(from, table, condition) != count)
            throw Error(QStringLiteral("复制后表 %1 的行数不符（读出 %2 行，写入后有 %3 行），没有复制").arg(table).arg(count).arg(there));
        copied.append({table, count});
    }
    if (copied.isEmpty())
        throw Error(QStringLiteral("%1 中没有本程序的表，没有可复制的").arg(from.place()));
    return copied;
}


QStringList copiedColumns(const Database &from, const Database &to, const QString &table)
{
    const QStringList columns = from.columnsOf(table);
    const QStringList known = to.columnsOf(table);
    for (const QString &c : columns) {
        // Leaving the column out would lose its data silently, so the copy stops. The other way
        // round is accepted: a column only the target has isn't in the list, and the writer is not
        // given it.
        if (!known.contains(c))
            throw Error(QStringLiteral("%1 的表 %2 有程序不认识的列 %3，没有复制").arg(from.place(), table, c));
    }
    return columns;
}

qint64 copyRows(Database &from, const QString &select, Database &to, const QString &table, const QStringList &columns,
                const std::function<void(const QVariantList &)> &seen)
{
    QSqlQuery rows = from.prepare(select);
    from.exec(rows);
    const std::unique_ptr<RowWriter> writer = to.engine().rowWriter(table, columns);
    // One list serves all rows, each overwriting the last, so seen must copy whatever it wants to
    // keep. Its size is that of columns, which must match the query's columns in number and order.
    QVariantList values(columns.size());
    qint64 count = 0;
    while (rows.next()) {
        for (int c = 0; c < values.size(); ++c)
            values[c] = rows.value(c);
        if (seen)
            seen(values);
        writer->add(values.constData());
        ++count;
    }
    // The writer must be finished before the rows are counted in the target or the transaction is
    // committed.
    writer->finish();
    return count;
}

QList<CopiedTable> copyDatabase(const QString &source, const QString &target)
{
    Database from(source, Database::Mode::ReadOnly);
    // A district's rows are many kindergartens' databases in one: they go
    // out each as a file of its own (copyDistrictOut).
    if (isDistrict(from))
        throw Error(QStringLiteral("%1 是区域数据库，不能复制成一个文件：整个区域复制到一个文件夹（每个园所一个文件），"
                                   "用 tavrisk copy 地址 文件夹/；一个园所用 tavrisk copy 地址 文件 --kindergarten 园所")
                        .arg(from.place()));
    // Every table as it was at one moment.
    from.engine().readOneMoment();
    QList<CopiedTable> copied;
    if (isServerLocation(target)) {
        // The tables are made inside the transaction as well as filled, so an exception from
        // copyTables rolls back both.
        Database to(target, Database::Mode::Create);
        Transaction transaction(to);
        copied = copyTables(from, to);
        transaction.commit();
    } else {
        // The new file starts without tables, because copyTables refuses a target that already has
        // one of them.
        NewDatabase to(target, NewDatabase::Contents::Nothing);
        Transaction transaction(to.db());
        copied = copyTables(from, to.db());
        transaction.commit();
        // Published only after the commit, so a copy that throws earlier never gets this far.
        to.publish();
    }
    // Ends the source's reading transaction directly, as it was not opened through Database::begin
    // and Database::commit would not match it.
    from.exec(QStringLiteral("COMMIT"));
    return copied;
}

} // namespace store
