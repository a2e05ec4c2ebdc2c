/*
 * Copies kindergartens out of a district's database on a server into database files. openDistrict
 * fixes one moment for all the reading, rowsOfKindergarten picks the rows of each table, and
 * writeKindergarten puts them into a NewDatabase inside a transaction. A file takes its final
 * place only when publish() is called, after its contents are committed; copyDistrictOut holds
 * back every publish() until the last file is written.
 */
#include "districtcopy.h"

#include "database.h"
#include "district.h"
#include "districtrules.h"
#include "newdatabase.h"
#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace store {

namespace s = schema;

namespace {

// Which rows of a table are the kindergarten's database: its own rows, the
// shared tables whole, and of meta its own settings beside the district's.
QString rowsOfKindergarten(qint64 id, const QString &table)
{
    // The two halves share no key, so none arrives twice: the kindergarten's rows give only its
    // own settings, and kindergarten 0's give only the district's. Other rows of kindergarten 0,
    // such as the office's own heading, are left out.
    if (table == s::kMeta)
        return QStringLiteral("(%1 = %2 AND key <> ALL (%3)) OR (%1 = 0 AND key = ANY (%3))")
            .arg(s::kKindergartenColumn)
            .arg(id)
            .arg(districtSettingsArray());
    if (s::kindergartenTables().contains(table))
        return QStringLiteral("%1 = %2").arg(s::kKindergartenColumn).arg(id);
    // An empty condition stands for the whole table.
    return {};
}

std::unique_ptr<Database> openDistrict(const QString &district)
{
    if (!isServerLocation(district))
        throw Error(QStringLiteral("%1 不是数据库服务器的地址：只有服务器上的区域数据库按园所复制成文件").arg(district));
    auto from = std::make_unique<Database>(district, Database::Mode::ReadOnly);
    requireDistrict(*from);
    // Every kindergarten as it was at one moment.
    from->engine().readOneMoment();
    return from;
}

QList<CopiedTable> writeKindergarten(Database &from, qint64 id, NewDatabase &to)
{
    Transaction transaction(to.db());
    const QList<CopiedTable> copied = copyTables(from, to.db(), [id](const QString &table) { return rowsOfKindergarten(id, table); });
    transaction.commit();
    return copied;
}

qint64 childrenIn(const QList<CopiedTable> &copied)
{
    for (const CopiedTable &t : copied) {
        if (t.name == s::kChildren)
            return t.rows;
    }
    return 0;
}

// A kindergarten's name as a file's: characters no file name may hold
// become "_", and it never starts with a dot.
QString fileNameOf(const QString &name)
{
    // "A/B" becomes "A_B.db" and ".x" becomes "_.x.db". Different names can end as the same file,
    // as "A/B" and "A:B" do; copyDistrictOut checks for that.
    QString file = name;
    for (QChar &c : file) {
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    if (file.startsWith(QLatin1Char('.')))
        file.prepend(QLatin1Char('_'));
    return file + QStringLiteral(".db");
}

} // namespace

QList<CopiedTable> copyKindergartenOut(const QString &district, const QString &kindergarten, const QString &target)
{
    const std::unique_ptr<Database> from = openDistrict(district);
    // For a kindergarten's role, row-level security hides the other kindergartens, so their names
    // are not found either. The lookup comes before NewDatabase, so an unknown name starts no
    // file.
    const QVariant id = from->value(QStringLiteral("SELECT id FROM %1 WHERE name = ?").arg(s::kKindergartens), {kindergarten});
    if (!id.isValid())
        throw Error(QStringLiteral("区域数据库中没有园所“%1”（或您登录的角色不是它的）").arg(kindergarten));
    NewDatabase to(target, NewDatabase::Contents::Nothing);
    const QList<CopiedTable> copied = writeKindergarten(*from, id.toLongLong(), to);
    to.publish();
    return copied;
}

QList<CopiedTable> copyToNewFile(const QString &source, const QString &target)
{
    // Stays empty for a local file, for a server database that is no district, and for the office
    // or owner; these go to copyDatabase. The query needs no WHERE because the role sees a single
    // row. This connection closes before the copy opens its own.
    QString own;
    if (isServerLocation(source)) {
        Database db(source, Database::Mode::ReadOnly);
        // A kindergarten's role sees one kindergarten: its own.
        if (isDistrict(db) && !seesWholeDistrict(db))
            own = db.value(QStringLiteral("SELECT name FROM %1").arg(s::kKindergartens)).toString();
    }
    return own.isEmpty() ? copyDatabase(source, target) : copyKindergartenOut(source, own, target);
}

QList<KindergartenFile> copyDistrictOut(const QString &district, const QString &folder)
{
    const std::unique_ptr<Database> from = openDistrict(district);
    const QList<Kindergarten> all = kindergartens(*from, false);
    if (all.isEmpty())
        throw Error(QStringLiteral("区域数据库 %1 中还没有园所，没有可复制的").arg(from->place()));
    // mkdir makes one level only, so the parent folder must exist. The new folder is open to its
    // owner alone.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Error(QStringLiteral("不能建立文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    QList<KindergartenFile> files;
    QSet<QString> taken;
    // All the paths are checked before anything is written. They are compared in lower case
    // because some file systems treat "A.db" and "a.db" as one file.
    for (const Kindergarten &k : all) {
        const QString path = QDir(folder).filePath(fileNameOf(k.name));
        if (taken.contains(path.toLower()))
            throw Error(QStringLiteral("园所“%1”的文件名 %2 与别的园所的相同，没有复制").arg(k.name, path));
        taken.insert(path.toLower());
        if (QFileInfo::exists(path))
            throw Error(QStringLiteral("文件已存在，不会覆盖：%1（没有复制任何园所）").arg(QDir::toNativeSeparators(path)));
        files.append({k.name, path, 0});
    }
    // Every file written before any is put in place: all of them, or none.
    std::vector<std::unique_ptr<NewDatabase>> made;
    // files and all run in step, so index i is the same kindergarten in both. An exception in this
    // loop leaves before the first publish().
    for (qsizetype i = 0; i < all.size(); ++i) {
        made.push_back(std::make_unique<NewDatabase>(files.at(i).path, NewDatabase::Contents::Nothing));
        files[i].children = childrenIn(writeKindergarten(*from, all.at(i).id, *made.back()));
    }
    for (const auto &file : made)
        file->publish();
    return files;
}

} // namespace store
