#pragma once

// What the class-list tests share: lists written as bytes, the children as
// kept, an import on the tests' day.
#include "import/rosterimport.h"
#include "store/base/values.h"
#include "store/database.h"

#include "testsupport/support.h"

#include <QFile>
#include <QTest>

using import::RosterOptions;
using testsupport::TempDatabase;

inline void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The children as kept: 班级,姓名,性别,出生年月,视力左,视力右,体重,身高,血色素.
inline QStringList keptChildren(const TempDatabase &db)
{
    store::Database database(db.path());
    QSqlQuery q = database.prepare(QStringLiteral("SELECT 班级, 姓名, 性别, 出生年月, 视力左, 视力右, 体重, 身高, 血色素 FROM dat ORDER BY 编号"));
    database.exec(q);
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int c = 0; c < 9; ++c)
            values << store::displayText(q.value(c));
        rows << values.join(u',');
    }
    return rows;
}

// The day the tests import on: the birth months of their lists are of
// kindergarten children then.
const QDate kToday(2024, 9, 1);

inline import::RosterOutcome importFile(const TempDatabase &db, const QString &path, bool write, RosterOptions options = {})
{
    store::Database database(db.path());
    if (!options.today.isValid())
        options.today = kToday;
    return import::importRoster(database, path, options, write);
}

inline RosterOptions inClass(const QString &className)
{
    RosterOptions options;
    options.className = className;
    return options;
}

