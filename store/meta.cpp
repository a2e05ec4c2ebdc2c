/*
 * Reads and writes the texts kept by key in the meta table, and the report headings made of three
 * such keys. Single values go through metaValue and setMetaValue, which in a district narrow their
 * SELECT and DELETE with settingRowOf, because there one key can have a row for each kindergarten.
 * kindergartensHeadings goes past them with one query of its own, as it needs the rows of many
 * kindergartens at once. Keys that belong together are written in one transaction.
 */
#include "meta.h"

#include "database.h"
#include "district.h"
#include "districtrules.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <algorithm>

namespace store {

QString settingRowOf(Database &db, const QString &key)
{
    if (!isDistrict(db))
        return {};
    // Begins with AND, so it can only be appended to a statement that already has a WHERE. Where
    // the server function gives NULL, coalesce picks row 0, the district's.
    return isDistrictSetting(key) ? QStringLiteral(" AND %1 = 0").arg(schema::kKindergartenColumn)
                                  : QStringLiteral(" AND %1 = coalesce(tavrisk_kindergarten(), 0)").arg(schema::kKindergartenColumn);
}

QString metaValue(Database &db, const QString &key)
{
    if (!db.hasTable(schema::kMeta))
        return {};
    QSqlQuery q = db.prepare(QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(schema::kMeta) + settingRowOf(db, key));
    q.bindValue(0, key);
    db.exec(q);
    return q.next() ? q.value(0).toString() : QString();
}

void setMetaValue(Database &db, const QString &key, const QString &value)
{
    if (!db.hasTable(schema::kMeta))
        db.exec(schema::createMeta(db.columnTypes()));
    // An empty value is stored as no row at all, so metaValue reads a cleared key and one never
    // set alike.
    QSqlQuery q = db.prepare(value.isEmpty() ? QStringLiteral("DELETE FROM %1 WHERE key = ?").arg(schema::kMeta) + settingRowOf(db, key)
                                             : db.upsertStatement(schema::kMeta, {QStringLiteral("key"), QStringLiteral("value")}));
    q.bindValue(0, key);
    // The DELETE has one placeholder and the upsert two; the key comes first in both.
    if (!value.isEmpty())
        q.bindValue(1, value);
    db.exec(q);
}

void noteGradingCutoff(Database &db, const QString &cutoff)
{
    Transaction transaction(db);
    setMetaValue(db, metakey::kGradingCutoff, cutoff);
    setMetaValue(db, metakey::kReportCutoff, cutoff);
    transaction.commit();
}

ReportHeading readReportHeading(Database &db)
{
    return {metaValue(db, metakey::kKindergarten), metaValue(db, metakey::kExaminedBy), metaValue(db, metakey::kFilledBy)};
}

QHash<qint64, ReportHeading> kindergartensHeadings(Database &db, const QList<qint64> &children)
{
    QHash<qint64, ReportHeading> headings;
    if (children.isEmpty() || !seesWholeDistrict(db))
        return headings;
    QStringList ids;
    for (const qint64 id : children) {
        ids << QString::number(id);
        // Entered before the query, so a child whose kindergarten has no heading rows still gets
        // an empty heading.
        headings.insert(id, {});
    }
    QSqlQuery q = db.prepare(QStringLiteral("SELECT d.%1, m.key, m.value FROM %2 d JOIN %3 m ON m.%4 = d.%4 "
                                            "WHERE d.%1 = ANY (CAST(? AS bigint[])) AND m.key IN (?, ?, ?)")
                                 .arg(schema::quoted(schema::kId), schema::quoted(schema::kChildren), schema::kMeta, schema::kKindergartenColumn));
    // The ids travel as one array text, {3,7} for children 3 and 7, so the statement keeps four
    // placeholders however long the list is.
    q.bindValue(0, QStringLiteral("{%1}").arg(ids.join(QLatin1Char(','))));
    q.bindValue(1, metakey::kKindergarten);
    q.bindValue(2, metakey::kExaminedBy);
    q.bindValue(3, metakey::kFilledBy);
    db.exec(q);
    while (q.next()) {
        ReportHeading &heading = headings[q.value(0).toLongLong()];
        // The query lets through three keys, so what is neither of the first two must be filledBy.
        const QString key = q.value(1).toString();
        (key == metakey::kKindergarten ? heading.kindergarten : key == metakey::kExaminedBy ? heading.examinedBy : heading.filledBy) =
            q.value(2).toString();
    }
    return headings;
}

void saveReportHeading(Database &db, const ReportHeading &heading)
{
    const auto check = [](const QString &text, const QString &what) {
        // The line and paragraph separators are not in Unicode's control category, so they are
        // tested by name.
        const bool control = std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        });
        if (control)
            throw Error(QStringLiteral("%1“%2”不能有换行等控制字符").arg(what, text.simplified()));
    };
    // The texts are checked before trimming: a line break at the very end is refused too, not
    // silently cut off.
    check(heading.kindergarten, QStringLiteral("幼儿园名称"));
    check(heading.examinedBy, QStringLiteral("体检单位（医生）"));
    check(heading.filledBy, QStringLiteral("填表人"));
    Transaction transaction(db);
    // A text of nothing but spaces trims to empty, which removes the key.
    setMetaValue(db, metakey::kKindergarten, heading.kindergarten.trimmed());
    setMetaValue(db, metakey::kExaminedBy, heading.examinedBy.trimmed());
    setMetaValue(db, metakey::kFilledBy, heading.filledBy.trimmed());
    transaction.commit();
}

} // namespace store
