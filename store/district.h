#pragma once

#include "store/database.h"

#include <QList>
#include <QString>

namespace store {

// A district's database on a server: many kindergartens keep their children
// in it, each under a login role of its own that reads and writes only its
// own children, kept check-ups and report heading (the server's row-level
// security); the district's office reads everything and sets the report's
// thresholds, and changes nothing else. The login roles themselves are made
// by the server's administrator.

struct Kindergarten
{
    qint64 id = 0;
    QString name;
    QString role;
    qint64 children = 0;
};

// Whether the database is a district's.
bool isDistrict(const Database &db);
// Whether the database is a district's and the one logged in is no
// kindergarten's: the office (or the owner), who sees every kindergarten.
bool seesWholeDistrict(Database &db);
// The condition that keeps a reader of the whole district to the rows
// about a child (table: checkups, child_checks) written by the child's own
// kindergarten; always true for everyone else.
QString rowsOfTheChildsKindergarten(Database &db, const QString &table);
// The rows of such a table about the children of a span of 编号 that
// rowsOfTheChildsKindergarten keeps; binds two values, the span's first and
// last 编号. Reached through the table's key, which in a district begins
// with the kindergarten.
QString childRowsOfSpan(Database &db, const QString &table);
// Whether the one logged in is a district's office: sees every
// kindergarten's children and may change none.
bool isDistrictOffice(Database &db);
// Throws, naming the database, where it is not a district's.
void requireDistrict(const Database &db);

// Turns the program's new tables into a district's, for the office's role;
// inside the caller's transaction, before any child is added.
void makeDistrict(Database &db, const QString &officeRole);

// The district's kindergartens in the order they were added, with their
// number of children (as the database's owner sees them) where counted.
QList<Kindergarten> kindergartens(Database &db, bool counted = true);
// Adds a kindergarten whose staff log in as role, and gives the role what it
// needs; a role can be one kindergarten's only.
void addKindergarten(Database &db, const QString &name, const QString &role);
// A renamed kindergarten keeps its children and its role.
void renameKindergarten(Database &db, const QString &name, const QString &newName);
// Refused while the kindergarten has children; its role loses its access.
void removeKindergarten(Database &db, const QString &name);

} // namespace store
