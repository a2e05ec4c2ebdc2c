#pragma once

#include "database.h"
#include "recordset.h"

#include <array>
#include <memory>

namespace store {

// The database and the six record sets the program works with, named and
// numbered as the window knows them: ADOQuery1 to ADOQuery4 show the norm
// tables bg, bz, gg, gz; ADOQuery5 is the children view; ADOQuery6 is the
// lookup record set of the evaluation run.
class Session
{
public:
    Session();
    ~Session();

    // Opens the database file, then the record sets in their order. The
    // first failure is thrown; the record sets after it stay closed.
    // With readOnly the file is only read: nothing of it is ever changed.
    void open(const QString &path, bool readOnly = false);

    Database *database() const { return m_db.get(); }
    // n from 1 to 6.
    RecordSet &query(int n) { return *m_queries.at(size_t(n - 1)); }
    RecordSet &children() { return query(5); }
    RecordSet &lookup() { return query(6); }

private:
    std::unique_ptr<Database> m_db;
    std::array<std::unique_ptr<RecordSet>, 6> m_queries;
};

} // namespace store
