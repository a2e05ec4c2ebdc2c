#pragma once

#include "database.h"
#include "files.h"

#include <memory>

namespace store {

// A new database file built in a PartFile beside the target and put in
// place by publish() only when complete; an existing target is refused,
// also one that appears meanwhile.
class NewDatabase
{
public:
    explicit NewDatabase(const QString &path);
    ~NewDatabase();
    NewDatabase(const NewDatabase &) = delete;
    NewDatabase &operator=(const NewDatabase &) = delete;

    // Open on the temporary file, with the program's tables already made.
    Database &db() { return *m_db; }
    void publish();

private:
    PartFile m_file;
    std::unique_ptr<Database> m_db;
};

} // namespace store
