#pragma once

#include <QString>

#include <optional>

namespace app {

// Asks the person at the terminal for a database server's password, the
// typed characters not shown. Nothing where there is no terminal (a
// scheduled run): the command then fails with the server's refusal.
std::optional<QString> askPasswordOnTerminal(const QString &place);

} // namespace app
