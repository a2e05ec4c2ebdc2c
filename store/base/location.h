#pragma once

#include <QString>

namespace store {

// Where a database is: a file's path, or a PostgreSQL server's connection
// URI (postgresql://user@host:port/db?...).
bool isServerLocation(const QString &location);

// The location as messages, titles and logs show it: a URI without its
// password (given after the user, or as password=).
QString displayLocation(const QString &location);

// What the program asks when a server wants a password; place is shown
// without any password.
QString passwordQuestion(const QString &place);

} // namespace store
