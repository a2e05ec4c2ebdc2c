/*
 * Builds and runs a PostgreSQL database shared by several kindergartens. makeDistrict gives the
 * kindergartens' tables a column naming the kindergarten, and row-level security policies that
 * compare it with tavrisk_kindergarten(), the number belonging to the logged-in role;
 * applyDistrictRules completes the set-up. Adding, renaming and removing then change the table of
 * kindergartens inside a transaction, together with the role's grants where these are affected.
 * The query helpers lean on the same function: it gives NULL to a role without a kindergarten,
 * which is how the office and the owner are told from kindergarten staff.
 */
#include "district.h"

#include "districtrules.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/base/values.h"

#include <QSqlQuery>

namespace store {

namespace s = schema;

namespace {

// The tables every kindergarten reads and none changes.
QStringList sharedTables()
{
    return {s::kBoysHeight, s::kBoysWeight, s::kGirlsHeight, s::kGirlsWeight, s::kGrowthLines, s::kThresholds, s::kFindingWords};
}

// A kindergarten's name stands on one line of every paper and list.
constexpr qsizetype kLongestName = 50;
void checkName(const QString &name)
{
    // Tested first because name.front() below needs a non-empty string.
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("园所名称不能为空"));
    if (!isOneLineName(name))
        throw Error(QStringLiteral("园所名称“%1”不是一行字：前后不能有空格，不能有换行等控制字符").arg(name.simplified()));
    if (name.size() > kLongestName)
        throw Error(QStringLiteral("园所名称太长（%1 个字），最多 %2 个字").arg(name.size()).arg(kLongestName));
    if (QStringLiteral("=+-@").contains(name.front()))
        throw Error(QStringLiteral("园所名称“%1”不能以 = + - @ 开头（电子表格会把它当作公式）").arg(name));
}

// A login role the server's administrator has made.
void checkRole(Database &db, const QString &role)
{
    if (!db.value(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role}).isValid())
        throw Error(QStringLiteral("数据库服务器上没有角色“%1”：请服务器管理员先建好它（CREATE ROLE … LOGIN，见 README）").arg(role));
}

// A kindergarten's role sees its own children only: one that can see or
// become more (the owner, the office, a superuser, a role bypassing
// row-level security or able to make itself a member of others) is none.
void checkKindergartenRole(Database &db, const QString &role)
{
    checkRole(db, role);
    const QString office = districtOffice(db);
    // Roles this one is a member of, or that are members of it: the office's and other kindergartens'.
    QSqlQuery q = db.prepare(QStringLiteral(
        "SELECT r.rolsuper, r.rolbypassrls, r.rolcreaterole, "
        "r.oid IN (o.owner, o.dba) OR (NOT r.rolsuper AND (pg_has_role(r.oid, o.owner, 'MEMBER') OR pg_has_role(r.oid, o.dba, 'MEMBER'))), "
        "(SELECT string_agg(other.rolname, '、') FROM pg_roles other WHERE other.rolname IN (SELECT k.role FROM kindergartens k UNION SELECT ?) "
        "AND other.rolname <> r.rolname AND (pg_has_role(r.oid, other.oid, 'MEMBER') OR pg_has_role(other.oid, r.oid, 'MEMBER'))) "
        "FROM pg_roles r, (SELECT (SELECT c.relowner FROM pg_class c WHERE c.oid = to_regclass(?)) AS owner, "
        "(SELECT d.datdba FROM pg_database d WHERE d.datname = current_database()) AS dba) o WHERE r.rolname = ?"));
    // Bound in the order the placeholders stand in the text: the office, which joins the
    // kindergartens' roles in the membership list, then the table whose owner is looked up, then
    // the role under test.
    q.bindValue(0, office);
    q.bindValue(1, s::quoted(s::kKindergartens));
    q.bindValue(2, role);
    db.exec(q);
    q.next();
    const auto refuse = [&](const QString &why) {
        throw Error(QStringLiteral("角色“%1”%2，不能做园所的登录角色（园所的角色只能看到本园的儿童）").arg(role, why));
    };
    // The order of the tests decides which reason is given. pg_has_role is true for a superuser
    // whatever the other role, so the query keeps superusers out of the membership half of column
    // 3, and column 0 is tested before the list in column 4, which would otherwise name unrelated
    // roles.
    if (role == office)
        refuse(QStringLiteral("是区域办公室的角色"));
    if (q.value(3).toBool())
        refuse(QStringLiteral("是数据库的所有者（或属于所有者）"));
    if (q.value(0).toBool())
        refuse(QStringLiteral("是服务器的超级用户"));
    if (q.value(1).toBool())
        refuse(QStringLiteral("可以绕过行级安全（BYPASSRLS）"));
    if (q.value(2).toBool())
        refuse(QStringLiteral("可以建角色、给自己加入别的角色（CREATEROLE）"));
    // string_agg gives NULL where no role matches, which ends as an empty list here. The role
    // itself is left out of the search, so one that already has a kindergarten passes this test
    // and is caught in addKindergarten.
    if (const QStringList shared = q.value(4).toString().split(QStringLiteral("、"), Qt::SkipEmptyParts); !shared.isEmpty())
        refuse(shared.contains(office) ? QStringLiteral("与区域办公室的角色互为成员")
                                       : QStringLiteral("与别的园所的角色“%1”互为成员").arg(shared.join(QStringLiteral("、"))));
}

// The role the kindergarten's staff log in as, and its number.
Kindergarten kindergartenNamed(Database &db, const QString &name)
{
    QSqlQuery query = db.prepare(QStringLiteral("SELECT id, role FROM %1 WHERE name = ?").arg(s::kKindergartens));
    query.bindValue(0, name);
    db.exec(query);
    if (!query.next())
        throw Error(QStringLiteral("区域数据库中没有园所“%1”").arg(name));
    return Kindergarten{query.value(0).toLongLong(), name, query.value(1).toString(), 0};
}

// What a kindergarten's role may do: its own rows, the shared tables to read.
QStringList grantsTo(const QString &role, const QString &childSequence)
{
    // The grants open whole tables; the policies from makeDistrict narrow them to the role's own
    // rows. Both lists are needed, as a policy gives no access without a grant.
    const QString who = s::quoted(role);
    return {QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(s::quotedList(s::kindergartenTables()), who),
            QStringLiteral("GRANT SELECT ON %1 TO %2").arg(s::quotedList(sharedTables() << s::kKindergartens), who),
            QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2").arg(childSequence, who)};
}

QString childSequence(Database &db)
{
    // PostgreSQL reads the first argument as an identifier, so the table is quoted, and the second
    // as a plain name, so the column is not. The result comes back ready quoted for SQL.
    return db.value(QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"), {s::quoted(s::kChildren), s::kId}).toString();
}

} // namespace

bool isDistrict(const Database &db)
{
    return db.hasTable(s::kKindergartens);
}

bool seesWholeDistrict(Database &db)
{
    // isDistrict must go first: makeDistrict creates the function, and calling it where it is
    // missing is an SQL error.
    return isDistrict(db) && db.value(QStringLiteral("SELECT tavrisk_kindergarten()")).isNull();
}

bool isDistrictOffice(Database &db)
{
    // The owner sees the whole district too but may insert children; the office is granted only
    // SELECT on them, and that tells the two apart.
    return seesWholeDistrict(db)
           && !db.value(QStringLiteral("SELECT has_table_privilege(?, 'INSERT')"), {s::quoted(s::kChildren)}).toBool();
}

namespace {

QString ownKindergartensRows(const QString &table)
{
    // With child 7 in kindergarten 2, a row about child 7 marked 3 is dropped and one marked 2 is
    // kept. A row whose child is not in the children's table is kept as well. The table's name
    // goes in unquoted and must match the one in the caller's FROM.
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 d WHERE d.%2 = %3.child_id AND d.%4 <> %3.%4)")
        .arg(s::quoted(s::kChildren), s::quoted(s::kId), table, s::kKindergartenColumn);
}

} // namespace

QString rowsOfTheChildsKindergarten(Database &db, const QString &table)
{
    // A kindergarten's role is already limited by row-level security. It still gets a real
    // condition, not empty text, so that the result can follow an AND.
    return seesWholeDistrict(db) ? ownKindergartensRows(table) : QStringLiteral("1 = 1");
}

QString childRowsOfSpan(Database &db, const QString &table)
{
    const QString span = QStringLiteral("%1.child_id BETWEEN ? AND ?").arg(table);
    if (!seesWholeDistrict(db))
        return span;
    // The array holds every kindergarten, so it excludes nothing; it gives the key's leading
    // column values to search by, with the span as a range under each. Both forms returned here
    // take the same two placeholders.
    return QStringLiteral("%1.%2 = ANY (ARRAY(SELECT id FROM %3)) AND %4 AND %5")
        .arg(table, s::kKindergartenColumn, s::kKindergartens, span, ownKindergartensRows(table));
}

void requireDistrict(const Database &db)
{
    if (!isDistrict(db))
        throw Error(QStringLiteral("数据库 %1 不是区域数据库（用 tavrisk init 地址 --district --office 角色 建立）").arg(db.place()));
}

void makeDistrict(Database &db, const QString &officeRole)
{
    // The order below matters: the table of kindergartens comes before the function that reads it,
    // and the function before the defaults and policies that call it.
    checkRole(db, officeRole);
    const QString office = s::quoted(officeRole);
    const QString schemaName = s::quoted(db.value(QStringLiteral("SELECT current_schema()")).toString());
    db.exec(QStringLiteral("CREATE TABLE %1 (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name text NOT NULL UNIQUE, "
                           "role name NOT NULL UNIQUE)")
                .arg(s::kKindergartens));
    defineOwnKindergarten(db);
    // Inside a SELECT the function can be worked out once per statement instead of once per row.
    const QString mine = QStringLiteral("(SELECT %1.tavrisk_kindergarten())").arg(schemaName);
    // Made here, not on first use: a kindergarten's role makes no tables.
    if (!db.hasTable(s::kPromotionMoves))
        db.exec(s::createPromotionMoves(db.columnTypes()));
    for (const QString &table : s::kindergartenTables()) {
        const QString t = s::quoted(table);
        // While there are no kindergartens the function gives NULL. Rows already in meta therefore
        // take 0 through coalesce, and meta has no foreign key because 0 is no kindergarten.
        // Elsewhere a NULL default breaks NOT NULL, so those tables must still be empty, and the
        // owner must later name the kindergarten in each insert.
        const bool meta = table == s::kMeta;
        // meta's rows of kindergarten 0 are the database's own (its version, its norms): every kindergarten reads them.
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 bigint NOT NULL DEFAULT %3")
                    .arg(t, s::kKindergartenColumn,
                         meta ? QStringLiteral("coalesce(%1.tavrisk_kindergarten(), 0)").arg(schemaName)
                              : QStringLiteral("%1.tavrisk_kindergarten() REFERENCES %2 (id)").arg(schemaName, s::kKindergartens)));
        if (table == s::kChildren) {
            db.exec(QStringLiteral("CREATE INDEX ON %1 (%2, %3)").arg(t, s::kKindergartenColumn, s::quoted(s::kId)));
        } else {
            // A key is unique within a kindergarten (upserts name the whole key).
            QSqlQuery key = db.prepare(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                                      "AND a.attnum = ANY (i.indkey) WHERE i.indrelid = to_regclass(?) AND i.indisprimary "
                                                      "ORDER BY array_position(i.indkey::int2[], a.attnum)"));
            // The columns are sorted by their place in the key, not in the table, so a key (a, b)
            // becomes (kindergarten, a, b).
            key.bindValue(0, t);
            db.exec(key);
            QStringList columns{s::kKindergartenColumn};
            while (key.next())
                columns << key.value(0).toString();
            key.finish();
            // The DROP relies on PostgreSQL's default name for a primary key, the table's name
            // with _pkey.
            db.exec(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2, ADD PRIMARY KEY (%3)")
                        .arg(t, s::quoted(table + QStringLiteral("_pkey")), s::quotedList(columns)));
        }
        // Row-level security is enabled but not forced, so the tables' owner is not held to it.
        // Permissive policies are joined by OR: a meta row shows if it is the role's own or
        // kindergarten 0's. For the office the function gives NULL, so own_rows matches nothing
        // and office_reads shows it the rows.
        db.exec(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(t));
        db.exec(QStringLiteral("CREATE POLICY own_rows ON %1 USING (%2 = %3) WITH CHECK (%2 = %3)").arg(t, s::kKindergartenColumn, mine));
        if (meta)
            db.exec(QStringLiteral("CREATE POLICY shared_rows ON %1 FOR SELECT USING (%2 = 0)").arg(t, s::kKindergartenColumn));
        db.exec(QStringLiteral("CREATE POLICY office_reads ON %1 FOR SELECT TO %2 USING (true)").arg(t, office));
    }
    // A kindergarten sees its own line of the table of kindergartens only.
    db.exec(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(s::kKindergartens));
    // tavrisk_kindergarten() runs with its caller's rights, so staff find their own number through
    // this policy.
    db.exec(QStringLiteral("CREATE POLICY own_row ON %1 FOR SELECT USING (role = current_user)").arg(s::kKindergartens));
    // districtOffice looks the office's role up by this policy's name; under another name it would
    // find none.
    db.exec(QStringLiteral("CREATE POLICY office_reads ON %1 FOR SELECT TO %2 USING (true)").arg(s::kKindergartens, office));
    db.exec(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(s::quotedList(s::kindergartenTables() + sharedTables() << s::kKindergartens), office));
    db.exec(QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(s::quoted(s::kThresholds), office));
    applyDistrictRules(db, officeRole);
}

QList<Kindergarten> kindergartens(Database &db, bool counted)
{
    requireDistrict(db);
    const QString children = counted ? QStringLiteral("(SELECT count(*) FROM %1 d WHERE d.%2 = k.id)").arg(s::quoted(s::kChildren), s::kKindergartenColumn)
                                     : QStringLiteral("0");
    QSqlQuery query = db.prepare(QStringLiteral("SELECT k.id, k.name, k.role, %1 FROM %2 k ORDER BY k.id").arg(children, s::kKindergartens));
    db.exec(query);
    QList<Kindergarten> list;
    while (query.next())
        list << Kindergarten{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(), query.value(3).toLongLong()};
    return list;
}

void addKindergarten(Database &db, const QString &name, const QString &role)
{
    requireDistrict(db);
    checkName(name);
    checkKindergartenRole(db, role);
    Transaction transaction(db);
    // The UNIQUE constraints would refuse a duplicate too; looking first lets the error say which
    // name or role is taken.
    for (const Kindergarten &k : kindergartens(db)) {
        if (k.name == name)
            throw Error(QStringLiteral("区域数据库中已经有园所“%1”").arg(name));
        if (k.role == role)
            throw Error(QStringLiteral("角色“%1”已经是园所“%2”的").arg(role, k.name));
    }
    const QString sequence = childSequence(db);
    QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (name, role) VALUES (?, ?)").arg(s::kKindergartens));
    insert.bindValue(0, name);
    insert.bindValue(1, role);
    db.exec(insert);
    // Granted in the same transaction as the insert, so a kindergarten is not recorded without its
    // role's access.
    for (const QString &grant : grantsTo(role, sequence) + districtGrantsTo(db, role))
        db.exec(grant);
    transaction.commit();
}

void renameKindergarten(Database &db, const QString &name, const QString &newName)
{
    requireDistrict(db);
    checkName(newName);
    Transaction transaction(db);
    const Kindergarten k = kindergartenNamed(db, name);
    // Renaming to the present name is refused as well, since the search finds the kindergarten
    // itself.
    if (db.value(QStringLiteral("SELECT 1 FROM %1 WHERE name = ?").arg(s::kKindergartens), {newName}).isValid())
        throw Error(QStringLiteral("区域数据库中已经有园所“%1”").arg(newName));
    QSqlQuery update = db.prepare(QStringLiteral("UPDATE %1 SET name = ? WHERE id = ?").arg(s::kKindergartens));
    update.bindValue(0, newName);
    update.bindValue(1, k.id);
    db.exec(update);
    transaction.commit();
}

void removeKindergarten(Database &db, const QString &name)
{
    requireDistrict(db);
    Transaction transaction(db);
    const Kindergarten k = kindergartenNamed(db, name);
    // Its children's records stay: a kindergarten that has any is not removed.
    for (const QString &table : {s::kChildren, s::kCheckups, s::kChildChecks}) {
        // Children are counted first, so a kindergarten that has any is refused with their number;
        // check-up rows left without children give the other message.
        const qint64 rows = db.value(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(s::quoted(table), s::kKindergartenColumn), {k.id})
                                .toLongLong();
        if (rows > 0)
            throw Error(table == s::kChildren ? QStringLiteral("园所“%1”还有 %2 名儿童，不能删除").arg(name).arg(rows)
                                              : QStringLiteral("园所“%1”还有儿童的体检记录，不能删除").arg(name));
    }
    // The promotion moves refer to the kindergarten's row by foreign key and must go before it.
    // meta has no such key, so its rows would silently stay behind.
    for (const QString &table : {s::kMeta, s::kPromotionMoves}) {
        QSqlQuery remove = db.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(s::quoted(table), s::kKindergartenColumn));
        remove.bindValue(0, k.id);
        db.exec(remove);
    }
    QSqlQuery remove = db.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(s::kKindergartens));
    remove.bindValue(0, k.id);
    db.exec(remove);
    // The role itself stays on the server; the statements below take back what addKindergarten
    // granted it.
    const QString who = s::quoted(k.role);
    db.exec(QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(s::quotedList(s::kindergartenTables() + sharedTables() << s::kKindergartens), who));
    db.exec(QStringLiteral("REVOKE ALL ON SEQUENCE %1 FROM %2").arg(childSequence(db), who));
    for (const QString &revoke : districtRevokesFrom(db, k.role))
        db.exec(revoke);
    // The sequence is not turned back, so forgetting whose these numbers were does not hand them
    // out again.
    db.value(QStringLiteral("DELETE FROM child_numbers WHERE kindergarten = ?"), {k.id});
    transaction.commit();
}

} // namespace store
