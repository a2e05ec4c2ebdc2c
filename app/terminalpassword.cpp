#include "terminalpassword.h"

#include "store/base/location.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace app {

std::optional<QString> askPasswordOnTerminal(const QString &place)
{
    // The terminal itself, not stdin: a command whose input is a file or a
    // pipe still asks the person who started it.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    termios shown{};
    const bool canHide = ::tcgetattr(tty, &shown) == 0;
    if (canHide) {
        termios hidden = shown;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        hidden.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &hidden);
    }
    // Asked once the typing is hidden, so that no character of it shows.
    const QByteArray question = store::passwordQuestion(place).toLocal8Bit();
    [[maybe_unused]] const auto asked = ::write(tty, question.constData(), size_t(question.size()));
    std::string line;
    bool ended = false;
    char c = 0;
    while (::read(tty, &c, 1) == 1) {
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        line += c;
    }
    if (canHide)
        ::tcsetattr(tty, TCSAFLUSH, &shown);
    ::close(tty);
    if (!ended)
        return std::nullopt;
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

} // namespace app
