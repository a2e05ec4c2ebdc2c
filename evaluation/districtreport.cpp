#include "districtreport.h"

#include "inorder.h"

#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"
#include "store/district.h"
#include "store/records/session.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace evaluation {

namespace {

// Where the district's children are walked in parts at once: about this
// many ids a part, so that a part's children to follow up are few to hold.
constexpr qint64 kIdsPerPart = 8192;
constexpr qint64 kMostParts = 256;

// A thread's own connection to the district, open on its children.
struct DistrictReader
{
    std::optional<store::Session> session;
};

// A view read through on a thread of its own: its counts, and (where they
// are listed) its children to follow up in the view's order, kept for the
// calling thread to hand on.
struct ReadPart
{
    HealthReport report;
    QList<FollowUp> followUps;
};

ReadPart readPart(store::RecordSet &children, const Reference &reference, const Cutoff &cutoff, bool listing,
                  const QString &groupColumn = QString())
{
    ReadPart part;
    std::function<void(FollowUp &)> keep;
    if (listing)
        keep = [&](FollowUp &child) { part.followUps.append(std::move(child)); };
    part.report = makeHealthReport(children, reference, cutoff, keep, {}, Listed::ToFollowUp, groupColumn);
    return part;
}

} // namespace

HealthReport reportByKindergarten(const QString &district, const Cutoff &cutoff, const std::function<void(const FollowUp &)> &followUp)
{
    // The kindergartens, the norms and the ids; the children are walked in
    // parts below (forward-only, this view lists none of them).
    store::Session session;
    session.showKindergartens();
    session.children().setForwardOnly(true);
    session.open(district, true, true);
    store::Database &db = *session.database();
    store::requireDistrict(db);
    const QList<store::Kindergarten> kindergartens = store::kindergartens(db, false);
    QHash<QString, QString> names; // by number, as the grouped rows give it
    for (const store::Kindergarten &k : kindergartens)
        names.insert(QString::number(k.id), k.name);
    const Reference reference = readReference(db, cutoff);
    // Every part is read at the moment this session reads.
    const QString moment = db.engine().shareMoment();

    // The children are walked in parts by their ids, a few parts at once,
    // each on a connection of its own, and taken in the ids' order.
    const auto idAt = [&](QLatin1String end) {
        return db.value(QStringLiteral("SELECT %1(%2) FROM %3").arg(end, store::schema::quoted(store::schema::kId), store::schema::quoted(store::schema::kChildren)))
            .toLongLong();
    };
    const qint64 lowest = idAt(QLatin1String("min")), highest = idAt(QLatin1String("max"));
    // Counted without a sign, so that no span of ids overflows.
    const quint64 idSpan = highest > lowest ? quint64(highest) - quint64(lowest) : 0;
    const qint64 parts = qint64(std::min(idSpan / kIdsPerPart + 1, quint64(kMostParts)));
    const quint64 span = idSpan / quint64(parts) + 1;
    const auto below = [&](qint64 part) { return qint64(quint64(lowest) + quint64(part) * span - 1); }; // a part's ids are above this
    std::map<QString, ClassCounts> byKindergarten;
    HealthReport report = emptyReport(reference, cutoff);
    forEachInOrderWith<ReadPart, DistrictReader>(
        int(parts),
        [&](DistrictReader &reader, int part) {
            // The first part starts below every id, the last ends above every one.
            const qint64 after = part == 0 ? std::numeric_limits<qint64>::min() : below(part);
            const qint64 last = part == parts - 1 ? std::numeric_limits<qint64>::max() : below(part + 1);
            const bool opening = !reader.session;
            if (opening) {
                reader.session.emplace();
                reader.session->showKindergartens();
                reader.session->children().setForwardOnly(true);
            }
            reader.session->children().setIdRange(after, last);
            if (opening) {
                reader.session->readAtMoment(moment);
                reader.session->open(district, true, true);
            }
            return readPart(reader.session->children(), reference, cutoff, bool(followUp), store::schema::kKindergartenColumn);
        },
        [&](ReadPart &part) {
            for (FollowUp &child : part.followUps) {
                child.kindergarten = names.value(child.kindergarten);
                followUp(child);
            }
            for (const ClassCounts &group : std::as_const(part.report.classes))
                byKindergarten[group.name].add(group);
            report.total.add(part.report.total);
        });
    QList<ClassCounts> rows;
    for (const store::Kindergarten &k : kindergartens) {
        ClassCounts row;
        if (const auto counted = byKindergarten.find(QString::number(k.id)); counted != byKindergarten.end())
            row = counted->second;
        row.name = k.name;
        rows << row;
    }
    report.classes = rows;
    report.groupTitle = kKindergartenTitle;
    // The heading is the district's own (the office's and the owner's), read with the norms.
    return report;
}

namespace {

// One kindergarten's database read through: its name, its counts and its
// children to follow up.
struct DatabasePart : ReadPart
{
    QString name;
};

DatabasePart readDatabase(const QString &database, const Cutoff &cutoff, bool listing)
{
    store::Session session;
    session.children().setForwardOnly(true);
    session.open(database, true, true);
    const Reference reference = readReference(*session.database(), cutoff);
    DatabasePart part{readPart(session.children(), reference, cutoff, listing), reference.heading.kindergarten.trimmed()};
    if (part.name.isEmpty())
        part.name = store::isServerLocation(database) ? store::displayLocation(database) : QFileInfo(database).completeBaseName();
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
                district.index = part.report.index;
            } else if (!store::sameThresholds(part.report.thresholds, district.thresholds)) {
                // Nor by two sets of thresholds, the first printed as every one's.
                throw store::Error(QStringLiteral("园所“%1”的判定标准（界值表）与前面的园所不同：一份报表只能按一套判定标准，"
                                                  "请先统一（体检统计 → 判定标准）")
                                       .arg(part.name));
            } else if (part.report.index != district.index) {
                // One report's 消瘦, 超重 and 肥胖 are counted one way.
                throw store::Error(QStringLiteral("园所“%1”的消瘦、超重、肥胖按%2判定，前面的园所按%3：一份报表只能按一种，"
                                                  "请先统一（tavrisk heading --wasting-index）")
                                       .arg(part.name, store::wastingIndexName(part.report.index), store::wastingIndexName(district.index)));
            }
            part.report.total.name = part.name;
            district.classes << part.report.total;
            district.total.add(part.report.total);
        });
    return district;
}

} // namespace evaluation
