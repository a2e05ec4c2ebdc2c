/*
 * Lays down the database-side rules that keep a district's kindergartens apart. applyDistrictRules
 * records in child_numbers which kindergarten each child's number belongs to, and creates the
 * function that hands numbers out and the triggers that check rows against that record. It then
 * adds the policies for settings and write locks. The statements replace or skip what is already
 * there, so they can be run again on a district that has them. The smaller functions supply the
 * role grants, the list of district settings and the office's role to the code that manages and
 * copies districts.
 */
#include "districtrules.h"

#include "database.h"
#include "meta.h"
#include "store/base/error.h"
#include "store/base/schema.h"

namespace store {

namespace s = schema;

namespace {

// A literal for SQL: the text in single quotes, inner quotes doubled.
QString literal(QString text)
{
    // For example, a'b becomes 'a''b'.
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString schemaOf(Database &db)
{
    return s::quoted(db.value(QStringLiteral("SELECT current_schema()")).toString());
}

// What a kindergarten's role is given beside its tables: the lock of its
// row, and the functions that say and number its own.
QStringList kindergartenPrivileges(const QString &schemaName)
{
    // Each text must read correctly after both GRANT and REVOKE. PostgreSQL asks for UPDATE on at
    // least one column before it lets a role lock a row; the writers_lock policy keeps this from
    // becoming a real change.
    return {QStringLiteral("UPDATE (id) ON %1").arg(s::kKindergartens),
            QStringLiteral("EXECUTE ON FUNCTION %1.tavrisk_kindergarten(), %1.tavrisk_take_child_ids(integer)").arg(schemaName)};
}

// What every function that runs as the owner says of itself.
const QString kDefinerClauses = QStringLiteral("SECURITY DEFINER SET search_path = pg_catalog, pg_temp");

// The owner's sessions (the owner, a superuser, a role bypassing row-level
// security) write for any kindergarten; everyone else for their own.
QString writesForAll()
{
    // Works only inside a trigger function, because of TG_RELID. It asks for session_user since
    // current_user is the owner while a SECURITY DEFINER function runs. A role counts as a member
    // of itself, so the owner passes.
    return QStringLiteral("(SELECT r.rolsuper OR r.rolbypassrls FROM pg_catalog.pg_roles r WHERE r.rolname = session_user) "
                          "OR pg_catalog.pg_has_role(session_user, (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID), 'MEMBER')");
}

} // namespace

void defineOwnKindergarten(Database &db)
{
    // The kindergarten of whoever asks: the one whose role is logged in.
    const QString schemaName = schemaOf(db);
    // Runs with the caller's rights, so current_user is the role that asks. A role without a row,
    // the office for one, gets NULL. The operator is written with its schema so that no
    // search_path can change which "=" is used.
    db.exec(QStringLiteral("CREATE OR REPLACE FUNCTION %1.tavrisk_kindergarten() RETURNS bigint LANGUAGE sql STABLE "
                           "AS $body$SELECT k.id FROM %1.%2 k WHERE k.role OPERATOR(pg_catalog.=) current_user$body$")
                .arg(schemaName, s::kKindergartens));
}

QStringList districtSettings()
{
    // The policies hold this list as literal text, so after a change here an existing district
    // keeps the old list until applyDistrictRules runs again.
    return {metakey::kSchemaVersion, metakey::kNormSet, metakey::kLinesStandard, metakey::kWastingIndex};
}

bool isDistrictSetting(const QString &key)
{
    return districtSettings().contains(key);
}

QString districtSettingsArray()
{
    QStringList keys;
    for (const QString &key : districtSettings())
        keys << literal(key);
    // The cast gives the array a type even if the list were empty.
    return QStringLiteral("ARRAY[%1]::text[]").arg(keys.join(QStringLiteral(", ")));
}

QString districtOffice(Database &db)
{
    // The office's role is read back from the policy that makeDistrict created for it. Without
    // that policy the result is an empty string.
    return db.value(QStringLiteral("SELECT r.rolname FROM pg_catalog.pg_policy p JOIN pg_catalog.pg_roles r ON r.oid = ANY (p.polroles) "
                                   "WHERE p.polrelid = to_regclass(?) AND p.polname = 'office_reads'"),
                    {s::quoted(s::kKindergartens)})
        .toString();
}

QStringList districtGrantsTo(Database &db, const QString &role)
{
    QStringList grants;
    for (const QString &privilege : kindergartenPrivileges(schemaOf(db)))
        grants << QStringLiteral("GRANT %1 TO %2").arg(privilege, s::quoted(role));
    return grants;
}

QStringList districtRevokesFrom(Database &db, const QString &role)
{
    QStringList revokes;
    for (const QString &privilege : kindergartenPrivileges(schemaOf(db)))
        revokes << QStringLiteral("REVOKE %1 FROM %2").arg(privilege, s::quoted(role));
    return revokes;
}

void applyDistrictRules(Database &db, const QString &officeRole)
{
    const QString schemaName = schemaOf(db);
    const QString office = s::quoted(officeRole);
    const QString kindergartens = schemaName + QLatin1Char('.') + s::kKindergartens;
    const QString numbers = schemaName + QStringLiteral(".child_numbers");
    const QString sequence = literal(db.value(QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"), {s::quoted(s::kChildren), s::kId}).toString());

    // Nobody but the owner makes objects in the district's schema: a
    // function or table of a kindergarten's there could stand in for the
    // program's own in another role's statements.
    db.exec(QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC").arg(schemaName));
    // PostgreSQL may answer a REVOKE the caller has no right to with a warning instead of an
    // error, so the result is checked. Grantee 0 stands for PUBLIC. A schema with no access list
    // yields no rows and passes.
    if (db.value(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_namespace n, aclexplode(n.nspacl) a "
                                "WHERE n.oid = to_regnamespace(?) AND a.grantee = 0 AND a.privilege_type = 'CREATE')"),
                 {schemaName})
            .toBool())
        throw Error(QStringLiteral("数据库的模式 %1 允许所有用户在其中建表，不能做区域数据库：请服务器管理员先执行 REVOKE CREATE ON SCHEMA %1 FROM PUBLIC")
                        .arg(schemaName));
    // Covers only functions this role creates from now on; those already there keep their
    // privileges, hence the explicit REVOKEs further down.
    db.exec(QStringLiteral("ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC"));

    defineOwnKindergarten(db);
    // An earlier version let any role move the children's counter.
    db.exec(QStringLiteral("DROP FUNCTION IF EXISTS %1.tavrisk_child_ids_used_up_to(bigint)").arg(schemaName));

    // Every child's number is handed to one kindergarten, by the district's
    // counter; rows about a child are written by the child's kindergarten only.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id bigint PRIMARY KEY, kindergarten bigint NOT NULL)").arg(numbers));
    // No role is granted this table. Kindergartens reach it through the functions below, which run
    // as the owner.
    db.exec(QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(numbers));
    for (const QString &table : s::kindergartenTables()) {
        if (table == s::kMeta)
            continue;
        // Takes in the numbers already in use. The first table in the list to mention a number
        // decides its kindergarten, as later ones meet the conflict and change nothing.
        db.exec(QStringLiteral("INSERT INTO %1 (id, kindergarten) SELECT DISTINCT ON (%2) %2, %3 FROM %4 WHERE %2 IS NOT NULL ORDER BY %2 "
                               "ON CONFLICT (id) DO NOTHING")
                    .arg(numbers, s::quoted(s::childColumn(table)), s::kKindergartenColumn, s::quoted(table)));
    }
    // Draws numbers and records their kindergarten in one statement. If the counter last gave 40,
    // a request for 3 returns 41, 42 and 43, all recorded for the caller. session_user is needed
    // because current_user is the owner here. Numbers drawn in a transaction that is rolled back
    // leave a gap, since sequences do not go back.
    db.exec(QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1.tavrisk_take_child_ids(how_many integer) RETURNS SETOF bigint LANGUAGE plpgsql %2 AS $body$\n"
                "DECLARE mine bigint;\n"
                "BEGIN\n"
                "  SELECT k.id INTO mine FROM %3 k WHERE k.role = session_user;\n"
                "  IF mine IS NULL THEN\n"
                "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = '只有园所的登录角色从区域的计数器取儿童编号';\n"
                "  END IF;\n"
                "  IF how_many IS NULL OR how_many < 1 OR how_many > %4 THEN\n"
                "    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = pg_catalog.format('一次取的儿童编号须在 1 到 %4 个之间，不是 %s 个', how_many);\n"
                "  END IF;\n"
                "  RETURN QUERY INSERT INTO %5 (id, kindergarten) SELECT pg_catalog.nextval(%6::pg_catalog.regclass), mine "
                "FROM pg_catalog.generate_series(1, how_many) RETURNING id;\n"
                "END\n"
                "$body$")
                .arg(schemaName, kDefinerClauses, kindergartens)
                .arg(s::kChildNumbersPerCall)
                .arg(numbers, sequence));
    for (const QString &table : s::kindergartenTables()) {
        if (table == s::kMeta)
            continue;
        const bool children = table == s::kChildren;
        const QString column = QStringLiteral("NEW.") + s::quoted(s::childColumn(table));
        const QString function = QStringLiteral("%1.tavrisk_own_%2()").arg(schemaName, table);
        // A child's own row may take the number its writer just drew from
        // the counter (a row typed in with the column's default).
        const QString justDrawn = children ? QStringLiteral("  BEGIN\n"
                                                            "    drawn := pg_catalog.currval(%1::pg_catalog.regclass);\n"
                                                            "  EXCEPTION WHEN object_not_in_prerequisite_state THEN drawn := NULL;\n"
                                                            "  END;\n"
                                                            "  IF drawn = %2 AND NOT EXISTS (SELECT 1 FROM %3 n WHERE n.id = %2) THEN\n"
                                                            "    INSERT INTO %3 (id, kindergarten) VALUES (%2, NEW.%4);\n"
                                                            "    RETURN NEW;\n"
                                                            "  END IF;\n")
                                                 .arg(sequence, column, numbers, s::kKindergartenColumn)
                                           : QString();
        // The tests run in order: no number passes; an owner's session passes and records the
        // number; a number recorded for the row's kindergarten passes; in the children's table a
        // number just drawn passes; the rest is refused. When the owner writes a child's own row
        // it also moves the number to that row's kindergarten, while rows about a child never move
        // it.
        db.exec(QStringLiteral("CREATE OR REPLACE FUNCTION %1 RETURNS trigger LANGUAGE plpgsql %2 AS $body$\n"
                               "DECLARE drawn bigint;\n"
                               "BEGIN\n"
                               "  IF %3 IS NULL THEN RETURN NEW; END IF;\n"
                               "  IF %4 THEN\n"
                               "    INSERT INTO %5 (id, kindergarten) VALUES (%3, NEW.%6) ON CONFLICT (id) DO %7;\n"
                               "    RETURN NEW;\n"
                               "  END IF;\n"
                               "  IF EXISTS (SELECT 1 FROM %5 n WHERE n.id = %3 AND n.kindergarten = NEW.%6) THEN RETURN NEW; END IF;\n"
                               "%8"
                               "  RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', "
                               "MESSAGE = pg_catalog.format('编号 %s 不是本园的儿童：儿童的编号由区域的计数器给出，不能自己填写', %3);\n"
                               "END\n"
                               "$body$")
                    .arg(function, kDefinerClauses, column, writesForAll(), numbers, s::kKindergartenColumn,
                         children ? QStringLiteral("UPDATE SET kindergarten = EXCLUDED.kindergarten") : QStringLiteral("NOTHING"), justDrawn));
        // PostgreSQL checks EXECUTE on a trigger function when the trigger is created, not when it
        // fires, so writers need no grant.
        db.exec(QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(function));
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS tavrisk_own_child ON %1").arg(s::quoted(table)));
        // Updates that do not set the child's number or the kindergarten skip the check, as they
        // cannot change whose row it is.
        db.exec(QStringLiteral("CREATE TRIGGER tavrisk_own_child BEFORE INSERT OR UPDATE OF %1, %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %4")
                    .arg(s::quoted(s::childColumn(table)), s::kKindergartenColumn, s::quoted(table), function));
    }
    db.exec(QStringLiteral("REVOKE ALL ON FUNCTION %1.tavrisk_kindergarten(), %1.tavrisk_take_child_ids(integer) FROM PUBLIC").arg(schemaName));
    // The own_rows policies call this function with the reader's rights, so the office needs it
    // too. It gets no right to draw numbers.
    db.exec(QStringLiteral("GRANT EXECUTE ON FUNCTION %1.tavrisk_kindergarten() TO %2").arg(schemaName, office));

    // The district's own settings are read from its row only; a
    // kindergarten writes none of them, the office its own heading.
    const QString settings = districtSettingsArray();
    db.exec(QStringLiteral("DROP POLICY IF EXISTS office_settings ON %1").arg(s::kMeta));
    // Lets the office write kindergarten 0's rows, except those whose key is a district setting.
    db.exec(QStringLiteral("CREATE POLICY office_settings ON %1 FOR ALL TO %2 USING (%3 = 0 AND key <> ALL (%4)) WITH CHECK (%3 = 0 AND key <> ALL (%4))")
                .arg(s::kMeta, office, s::kKindergartenColumn, settings));
    for (const QString &command : {QStringLiteral("INSERT"), QStringLiteral("UPDATE")}) {
        const QString name = QStringLiteral("district_settings_") + command.toLower();
        db.exec(QStringLiteral("DROP POLICY IF EXISTS %1 ON %2").arg(name, s::kMeta));
        // A restrictive policy is joined to the others by AND. If kindergarten 3 writes a district
        // setting under its own number, own_rows agrees, but 3 = 0 is false and the key is in the
        // list, so the row is refused. USING (true) leaves the choice of updatable rows to the
        // other policies; INSERT allows no USING clause.
        db.exec(QStringLiteral("CREATE POLICY %1 ON %2 AS RESTRICTIVE FOR %3 %4 WITH CHECK (%5 = 0 OR key <> ALL (%6))")
                    .arg(name, s::kMeta, command, command == QLatin1String("UPDATE") ? QStringLiteral("USING (true)") : QString(),
                         s::kKindergartenColumn, settings));
    }
    db.exec(QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(s::kMeta, office));

    // The write locks: a kindergarten's writers lock its own row of the
    // table of kindergartens, the office every row. Nobody changes a row so.
    db.exec(QStringLiteral("DROP POLICY IF EXISTS writers_lock ON %1").arg(s::kKindergartens));
    // Locking a row needs an UPDATE policy that shows it, which USING provides; WITH CHECK (false)
    // then refuses any new version of the row. The owner, who renames kindergartens, is not held
    // to it.
    db.exec(QStringLiteral("CREATE POLICY writers_lock ON %1 FOR UPDATE USING (role = current_user) WITH CHECK (false)").arg(s::kKindergartens));
    db.exec(QStringLiteral("DROP POLICY IF EXISTS office_lock ON %1").arg(s::kKindergartens));
    db.exec(QStringLiteral("CREATE POLICY office_lock ON %1 FOR UPDATE TO %2 USING (true) WITH CHECK (false)").arg(s::kKindergartens, office));
    // The column privilege that row locks require, as in kindergartenPrivileges.
    db.exec(QStringLiteral("GRANT UPDATE (id) ON %1 TO %2").arg(s::kKindergartens, office));
}

} // namespace store
