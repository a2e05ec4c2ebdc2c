#pragma once

#include "database.h"
#include "store/base/files.h"

#include <memory>

namespace store {

// A new database file built in a PartFile beside the target and put in
// place by publish() only when complete; an existing target is refused,
// also one that appears meanwhile.
class NewDatabase
{
public:
    enum class Contents {
        Standard, // the program's tables with their standard rows
        Nothing   // no table yet (a copy makes its own)
    };
    explicit NewDatabase(const QString &path, Contents contents = Contents::Standard);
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

// Writes a new database file with the bundled norm set and, with demo, a few
// dozen plausible children, aged 2 to 7 at today. Refuses an existing file;
// a failure leaves no file behind.
// A server's location: the program's tables in its database.
void createDatabase(const QString &path, const QString &normSet, bool demo);

// Makes the program's tables in a server's database where none of them is
// there yet, with the norm set (none where empty) and the demo children: all
// in one transaction, or nothing. With an office's role, a district's
// database (see district.h).
void initServerDatabase(const QString &location, const QString &normSet, bool demo, const QString &officeRole = QString());

} // namespace store
