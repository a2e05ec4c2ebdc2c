#pragma once

#include <QString>
#include <QStringList>

namespace store {

class Database;

// The server's side of a district's promises, beyond row-level security:
// where a child's number comes from, which rows about a child a
// kindergarten may write, which of the database's own settings are whose,
// and the locks its writers take. Every function that runs as the
// district's owner follows PostgreSQL's rules for such functions: a search
// path ending in pg_temp, every object named with its schema, and EXECUTE
// for the kindergartens' roles only.

// Makes (again) the district's numbering, its functions, triggers and the
// policies of its settings and locks; inside the owner's transaction. The
// same for a new district as for one an earlier version made.
void applyDistrictRules(Database &db, const QString &officeRole);

// The function that answers which kindergarten is logged in (none for the
// office and the owner): the policies and the columns' defaults ask it.
void defineOwnKindergarten(Database &db);

// What a kindergarten's role is given beside its tables, and taken again
// when the kindergarten is removed.
QStringList districtGrantsTo(Database &db, const QString &role);
QStringList districtRevokesFrom(Database &db, const QString &role);

// The office's role, as the district's policies name it.
QString districtOffice(Database &db);

// The settings that are the district's own (its version, its norms, what
// 消瘦, 超重 and 肥胖 are judged by): read
// from the district's row, never from a kindergarten's.
QStringList districtSettings();
bool isDistrictSetting(const QString &key);
// The same as an SQL array of texts.
QString districtSettingsArray();

} // namespace store
