#pragma once

#include "database.h"

#include <QTemporaryFile>
#include <memory>

namespace store {

// A new database file built under a temporary name in the target's folder
// and moved into place by publish() only when complete, so a failure or a
// kill part-way never leaves a half-made file under the real name. The
// temporary file is removed unless published. An existing target is refused.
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
    QString m_path;
    QTemporaryFile m_file;
    std::unique_ptr<Database> m_db;
};

// Refuses a path where a file already exists.
void checkNewPath(const QString &path);

} // namespace store
