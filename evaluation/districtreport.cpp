#include "districtreport.h"

#include "inorder.h"

#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"
#include "store/district.h"
#include "store/records/session.h"

#include <QFileInfo>

namespace evaluation {

HealthReport reportByKindergarten(const QString &district, const Cutoff &cutoff, const std::function<void(const FollowUp &)> &followUp)
{
    store::Session session;
    session.showKindergartens();
    // Walked once, first child to last: no list of every child first.
    session.children().setForwardOnly(true);
    session.open(district, true, true);
    store::Database &db = *session.database();
    store::requireDistrict(db);
    const QList<store::Kindergarten> kindergartens = store::kindergartens(db, false);
    QHash<QString, QString> names; // by number, as the grouped rows give it
    for (const store::Kindergarten &k : kindergartens)
        names.insert(QString::number(k.id), k.name);
    const Reference reference = readReference(db, cutoff);
    std::function<void(FollowUp &)> named;
    if (followUp) {
        named = [&](FollowUp &child) {
            child.kindergarten = names.value(child.kindergarten);
            followUp(child);
        };
    }
    HealthReport report = makeHealthReport(session.children(), reference, cutoff, named, {}, Listed::ToFollowUp, store::schema::kKindergartenColumn);
    QList<ClassCounts> rows;
    for (const store::Kindergarten &k : kindergartens) {
        ClassCounts row;
        for (const ClassCounts &group : std::as_const(report.classes)) {
            if (group.name == QString::number(k.id))
                row = group;
        }
        row.name = k.name;
        rows << row;
    }
    report.classes = rows;
    report.groupTitle = kKindergartenTitle;
    report.heading.kindergarten.clear();
    return report;
}

namespace {

// One kindergarten's database read through: its name, its counts and its
// children to follow up, in its view's order.
struct DatabasePart
{
    QString name;
    HealthReport report;
    QList<FollowUp> followUps;
};

DatabasePart readDatabase(const QString &database, const Cutoff &cutoff, bool listing)
{
    store::Session session;
    session.children().setForwardOnly(true);
    session.open(database, true, true);
    const Reference reference = readReference(*session.database(), cutoff);
    DatabasePart part;
    part.name = reference.heading.kindergarten.trimmed();
    if (part.name.isEmpty())
        part.name = store::isServerLocation(database) ? store::displayLocation(database) : QFileInfo(database).completeBaseName();
    std::function<void(FollowUp &)> keep;
    if (listing)
        keep = [&](FollowUp &child) { part.followUps.append(std::move(child)); };
    part.report = makeHealthReport(session.children(), reference, cutoff, keep);
    return part;
}

} // namespace

HealthReport reportByDatabase(const QStringList &databases, const Cutoff &cutoff, const std::function<void(const FollowUp &)> &followUp)
{
    HealthReport district;
    district.groupTitle = kKindergartenTitle;
    district.total.name = QStringLiteral("合计");
    // The databases are read a few at a time, one on each core, and taken
    // in the order given.
    forEachInOrder<DatabasePart>(
        int(databases.size()), [&](int i) { return readDatabase(databases.at(i), cutoff, bool(followUp)); },
        [&](DatabasePart &part) {
            for (const ClassCounts &row : std::as_const(district.classes)) {
                if (row.name == part.name)
                    throw store::Error(QStringLiteral("有两个数据库都是园所“%1”（报表上的幼儿园名称，见 tavrisk heading）").arg(part.name));
            }
            for (FollowUp &child : part.followUps) {
                child.kindergarten = part.name;
                followUp(child);
            }
            if (district.classes.isEmpty()) {
                district.cutoff = part.report.cutoff;
                district.standard = part.report.standard;
                district.thresholds = part.report.thresholds;
            }
            part.report.total.name = part.name;
            district.classes << part.report.total;
            district.total.add(part.report.total);
        });
    return district;
}

} // namespace evaluation
