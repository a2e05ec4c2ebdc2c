/*
 * Copies one kindergarten's tables into a district's server database through two connections: the
 * source, opened read-only, and the district, whose single transaction holds what is written.
 * Source rows are first staged unchanged in temporary tables on the district's side. The
 * children's old numbers found there are then paired with new ones, and the staged rows are
 * inserted with the kindergarten's id and the new numbers. The order counts: refusals come before
 * the DELETEs, and the numbering reads tables that must already be staged. The temporary tables
 * drop at commit, so that transaction has to stay open throughout.
 */
#include "kindergartencopy.h"

#include "database.h"
#include "district.h"
#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"

#include <QSqlQuery>

#include <memory>

namespace store {

namespace s = schema;

namespace {

QString staged(const QString &table)
{
    // Built from the table's position in the list, so the name needs no quoting: the third table
    // is staged as tavrisk_copy_2.
    return QStringLiteral("tavrisk_copy_") + QString::number(s::kindergartenTables().indexOf(table));
}

// The source table's rows into a temporary table of the same columns.
qint64 stage(Database &from, Database &to, const QString &table, const QStringList &columns)
{
    // Runs on the district's side, so the column types are those of the district's table, not the
    // source's. WITH NO DATA leaves it empty for copyRows to fill.
    to.exec(QStringLiteral("CREATE TEMP TABLE %1 ON COMMIT DROP AS SELECT %2 FROM %3 WITH NO DATA")
                .arg(staged(table), s::quotedList(columns), s::quoted(table)));
    return copyRows(from, QStringLiteral("SELECT %1 FROM %2").arg(s::quotedList(columns), s::quoted(table)), to, staged(table), columns);
}

} // namespace

QList<CopiedTable> copyIntoKindergarten(const QString &source, const QString &district, const QString &kindergarten, bool replace)
{
    if (!isServerLocation(district))
        throw Error(QStringLiteral("--kindergarten 只用于复制到服务器上的区域数据库"));
    Database from(source, Database::Mode::ReadOnly);
    // Called before the first read, so that the tables read one after another below belong
    // together.
    from.engine().readOneMoment();
    Database to(district);
    requireDistrict(to);
    if (!from.hasTable(s::kChildren))
        throw Error(QStringLiteral("%1 中没有儿童表 %2，没有可复制的").arg(from.place(), s::kChildren));
    Transaction transaction(to);
    const QVariant found = to.value(QStringLiteral("SELECT id FROM %1 WHERE name = ?").arg(s::kKindergartens), {kindergarten});
    // No row found also gives 0 here, the value the district's own rows carry, so the isValid()
    // check has to come before id is used in a DELETE.
    const qint64 id = found.toLongLong();
    if (!found.isValid())
        throw Error(QStringLiteral("区域数据库中没有园所“%1”（或您登录的角色不是它的）").arg(kindergarten));
    const QString mine = QStringLiteral(" WHERE %1 = ?").arg(s::kKindergartenColumn);
    const qint64 children = to.value(QStringLiteral("SELECT count(*) FROM %1").arg(s::quoted(s::kChildren)) + mine, {id}).toLongLong();
    const qint64 kept = to.value(QStringLiteral("SELECT count(*) FROM %1").arg(s::kCheckups) + mine, {id}).toLongLong();
    if ((children > 0 || kept > 0) && !replace)
        throw Error(QStringLiteral("园所“%1”已经有 %2 名儿童和 %3 条体检记录，没有复制；要换成 %4 的，加上 --replace")
                        .arg(kindergarten)
                        .arg(children)
                        .arg(kept)
                        .arg(from.place()));
    // Runs without replace too: a kindergarten with no children or check-ups may still have rows
    // in other tables, such as meta, which would meet the copied ones.
    for (const QString &table : s::kindergartenTables()) {
        if (!to.hasTable(table))
            continue;
        QSqlQuery remove = to.prepare(QStringLiteral("DELETE FROM %1").arg(s::quoted(table)) + mine);
        remove.bindValue(0, id);
        to.exec(remove);
    }

    // The source's rows, staged as they are.
    QList<std::pair<QString, QStringList>> tables;
    // Filled in step with tables: index i means the same table in both, which the insert loop
    // relies on.
    QList<CopiedTable> copied;
    for (const QString &table : s::kindergartenTables()) {
        if (!from.hasTable(table))
            continue;
        const QStringList columns = copiedColumns(from, to, table);
        tables.append({table, columns});
        copied.append({table, stage(from, to, table, columns)});
    }
    // Every number a child had, anywhere, gets a new one, in the old order.
    QStringList numbers;
    for (const auto &[table, columns] : tables) {
        if (const QString column = s::childColumn(table); !column.isEmpty())
            numbers << QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL").arg(s::quoted(column), staged(table));
    }
    // DISTINCT gives a child found in several tables one number. Old numbers 3, 7 and 20 get r 1,
    // 2 and 3; with ids 101, 102 and 103 taken, child 7 becomes 102 in each table that refers to
    // it.
    to.exec(QStringLiteral("CREATE TEMP TABLE tavrisk_old ON COMMIT DROP AS SELECT old, row_number() OVER (ORDER BY old) AS r "
                           "FROM (SELECT DISTINCT n AS old FROM (%1) AS a (n)) AS o")
                .arg(numbers.join(QStringLiteral(" UNION ALL "))));
    to.exec(QStringLiteral("CREATE TEMP TABLE tavrisk_new (r bigint PRIMARY KEY, new bigint NOT NULL) ON COMMIT DROP"));
    // The new numbers are the district's to hand out (to a kindergarten's
    // role, noted as its own).
    if (const qint64 count = to.value(QStringLiteral("SELECT count(*) FROM tavrisk_old")).toLongLong(); count > 0) {
        const QList<qint64> ids = to.engine().takeRowIds(s::kChildren, count).value();
        const std::unique_ptr<RowWriter> write = to.engine().rowWriter(QStringLiteral("tavrisk_new"), {QStringLiteral("r"), QStringLiteral("new")});
        for (qint64 r = 1; r <= count; ++r) {
            // r counts from 1 as row_number() does, the list from 0.
            const QVariant pair[] = {r, ids.at(r - 1)};
            write->add(pair);
        }
        write->finish();
    }
    to.exec(QStringLiteral("CREATE TEMP TABLE tavrisk_numbers ON COMMIT DROP AS SELECT o.old, n.new FROM tavrisk_old o JOIN tavrisk_new n USING (r)"));

    // Into the district, under the kindergarten; meta without the district's own keys.
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const auto &[table, columns] = tables.at(i);
        const QString child = s::childColumn(table);
        QStringList values;
        // Built in the order of columns, since INSERT matches the two lists by position.
        for (const QString &c : columns)
            values << (c == child ? QStringLiteral("m.new") : QStringLiteral("c.") + s::quoted(c));
        QString sql = QStringLiteral("INSERT INTO %1 (%2, %3) SELECT ?, %4 FROM %5 c")
                          .arg(s::quoted(table), s::kKindergartenColumn, s::quotedList(columns), values.join(QStringLiteral(", ")), staged(table));
        // An inner join: a staged row with a NULL child number finds no partner and is left out,
        // and the count compared below then stops the copy.
        if (!child.isEmpty())
            sql += QStringLiteral(" JOIN tavrisk_numbers m ON m.old = c.%1").arg(s::quoted(child));
        if (table == s::kMeta)
            sql += QStringLiteral(" WHERE c.key NOT IN (SELECT key FROM %1 WHERE %2 = 0)").arg(s::kMeta, s::kKindergartenColumn);
        QSqlQuery insert = to.prepare(sql);
        insert.bindValue(0, id);
        to.exec(insert);
        if (table == s::kMeta) {
            // Fewer rows than were staged is expected here, as the district's keys are left out,
            // so the count is corrected instead of compared.
            copied[i].rows = insert.numRowsAffected();
            continue;
        }
        if (insert.numRowsAffected() != copied.at(i).rows)
            throw Error(QStringLiteral("复制后表 %1 的行数不符（读出 %2 行，写入 %3 行），没有复制").arg(table).arg(copied.at(i).rows).arg(insert.numRowsAffected()));
    }
    transaction.commit();
    // Ends the reading on the source, after the district's commit has succeeded.
    from.exec(QStringLiteral("COMMIT"));
    return copied;
}

} // namespace store
