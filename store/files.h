#pragma once

#include <QString>

namespace store {

// Moves a finished file into place as an ordinary file (read-write for its
// owner, readable by others). With replace, a file already at to is
// replaced in one step, so that it is never lost to a move that fails;
// without, an existing file is refused. Works across disks (the temporary
// folder and the user's). Throws store::Error with a clear message.
void moveIntoPlace(const QString &from, const QString &to, bool replace);

} // namespace store
