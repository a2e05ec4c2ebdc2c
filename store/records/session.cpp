#include "session.h"

#include "store/base/files.h"
#include "store/base/keptmessages.h"
#include "store/base/schema.h"
#include "store/schemacheck.h"
#include "store/upgrade.h"

namespace store {

Session::Session()
{
    const QString tables[6] = {schema::kBoysHeight, schema::kBoysWeight, schema::kGirlsHeight,
                               schema::kGirlsWeight, schema::kChildren,   schema::kBoysHeight};
    for (int i = 0; i < 6; ++i) {
        m_recordSets[size_t(i)] = std::make_unique<RecordSet>(nullptr, kept::recordSetName(i + 1));
        m_recordSets[size_t(i)]->setSql(QStringLiteral("select * from ") + tables[i]);
    }
}

Session::~Session()
{
    // Record sets go before the connection they use.
    for (auto &q : m_recordSets)
        q.reset();
    m_db.reset();
}

void Session::open(const QString &path, bool readOnly, bool onePass)
{
    for (auto &q : m_recordSets)
        q->setDatabase(nullptr);
    m_db.reset();
    removeStaleParts(path);
    m_db = std::make_unique<Database>(path, readOnly ? Database::Mode::ReadOnly : Database::Mode::ReadWrite);
    if (onePass)
        m_db->engine().expectOnePass();
    if (onePass && readOnly)
        m_db->engine().readAtMoment(m_moment);
    if (m_showKindergartens)
        m_db->engine().showKindergartenColumn();
    if (readOnly)
        schemaVersion(*m_db);
    else
        upgradeSchema(*m_db);
    for (auto &q : m_recordSets)
        q->setDatabase(m_db.get());
    // A command walks the children only (a report over hundreds of files;
    // the run opens its lookup on each norm table in turn); the window also
    // shows the four norm tables.
    if (onePass) {
        children().open();
        return;
    }
    for (auto &q : m_recordSets)
        q->open();
}

} // namespace store
