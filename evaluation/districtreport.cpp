#include "districtreport.h"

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

HealthReport reportByDatabase(const QStringList &databases, const Cutoff &cutoff, const std::function<void(const FollowUp &)> &followUp)
{
    HealthReport district;
    district.groupTitle = kKindergartenTitle;
    district.total.name = QStringLiteral("合计");
    for (const QString &database : databases) {
        store::Session session;
        session.children().setForwardOnly(true);
        session.open(database, true, true);
        const Reference reference = readReference(*session.database(), cutoff);
        QString name = reference.heading.kindergarten.trimmed();
        if (name.isEmpty())
            name = store::isServerLocation(database) ? store::displayLocation(database) : QFileInfo(database).completeBaseName();
        for (const ClassCounts &row : std::as_const(district.classes)) {
            if (row.name == name)
                throw store::Error(QStringLiteral("有两个数据库都是园所“%1”（报表上的幼儿园名称，见 tavrisk heading）").arg(name));
        }
        std::function<void(FollowUp &)> named;
        if (followUp) {
            named = [&](FollowUp &child) {
                child.kindergarten = name;
                followUp(child);
            };
        }
        HealthReport one = makeHealthReport(session.children(), reference, cutoff, named);
        if (district.classes.isEmpty()) {
            district.cutoff = one.cutoff;
            district.standard = one.standard;
            district.thresholds = one.thresholds;
        }
        one.total.name = name;
        district.classes << one.total;
        district.total.add(one.total);
    }
    return district;
}

} // namespace evaluation
