#pragma once

#include "databasecopy.h"

#include <QList>
#include <QString>

namespace store {

// A district backed up to files: each kindergarten as a database of its
// own, as the kindergarten's staff would keep it on one PC (its children
// and their records, its own settings with the district's version and
// norms, the shared norms, thresholds and words), read at one moment.
// tavrisk copy FILE URI --kindergarten NAME puts one back.

// One kindergarten into a new file; a kindergarten's role may copy its own.
QList<CopiedTable> copyKindergartenOut(const QString &district, const QString &kindergarten, const QString &target);

// A database into a new file (copyDatabase); from a district, the
// kindergarten of the role logged in.
QList<CopiedTable> copyToNewFile(const QString &source, const QString &target);

struct KindergartenFile
{
    QString name, path;
    qint64 children = 0;
};
// Every kindergarten, each into folder/NAME.db: all of them or none.
QList<KindergartenFile> copyDistrictOut(const QString &district, const QString &folder);

} // namespace store
