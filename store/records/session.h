#pragma once

#include "recordset.h"
#include "store/database.h"

#include <array>
#include <memory>

namespace store {

// The database and the six record sets the program works with: the four
// norm tables as the window shows them (bg, bz, gg, gz, in
// schema::normTables() order), the children view, and the lookup record set
// of the evaluation run. Their names in messages are the old program's
// (see keptmessages.h).
class Session
{
public:
    Session();
    ~Session();

    // Opens the database file, then the record sets in their order. The
    // first failure is thrown; the record sets after it stay closed.
    // With readOnly the file is only read: nothing of it is ever changed.
    // With onePass the views are walked once, not browsed (the command line):
    // only the children's record set is opened;
    // read-only and onePass, everything is read as it was at one moment.
    void open(const QString &path, bool readOnly = false, bool onePass = false);

    Database *database() const { return m_db.get(); }
    // The record sets of the next open() show a district's kindergarten column.
    void showKindergartens() { m_showKindergartens = true; }
    // A read-only, one-pass session opened after this reads the moment
    // another connection shared (Connection::shareMoment).
    void readAtMoment(const QString &moment) { m_moment = moment; }
    // table from 0 to 3.
    RecordSet &norms(int table) { return *m_recordSets.at(size_t(table)); }
    RecordSet &children() { return *m_recordSets[4]; }
    // The record set the evaluation run reads each norm table with in turn.
    RecordSet &normLookup() { return *m_recordSets[5]; }

private:
    std::unique_ptr<Database> m_db;
    bool m_showKindergartens = false;
    QString m_moment;
    std::array<std::unique_ptr<RecordSet>, 6> m_recordSets;
};

} // namespace store
