// The controlling terminal on Linux: /dev/tty, echo switched off for secrets.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "cli/SecretInput.h"
#include "cli/Termination.h"

namespace qv::cli {

namespace {

class TerminalHandle {
public:
    TerminalHandle() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TerminalHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    TerminalHandle(const TerminalHandle&) = delete;
    TerminalHandle& operator=(const TerminalHandle&) = delete;
    int fd() const { return fd_; }
    void write(const std::string& text) const {
        if (fd_ >= 0 && ::write(fd_, text.data(), text.size()) < 0) return;
    }
    // One line without its end; nullopt at end of input or on error.
    std::optional<std::string> readLine() const {
        std::string line;
        line.reserve(kMaxSecretFileBytes);  // no reallocation leaves a copy behind
        char c = 0;
        for (;;) {
            const ssize_t got = ::read(fd_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (line.empty()) return std::nullopt;
                break;
            }
            if (c == '\n') break;
            if (line.size() < kMaxSecretFileBytes) line.push_back(c);
        }
        c = 0;
        stripLineEnd(line);
        return line;
    }

private:
    int fd_;
};

}  // namespace

std::optional<SecretLine> readSecretFromTerminal(const std::string& prompt) {
    const TerminalHandle tty;
    if (tty.fd() < 0) return std::nullopt;
    termios saved{};
    const bool canSilence = ::tcgetattr(tty.fd(), &saved) == 0;
    if (canSilence) {
        termios silent = saved;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        silent.c_lflag |= ECHONL;
        rememberSilencedTerminal(tty.fd(), &saved);  // given back if the run is stopped while echo is off
        // What was typed ahead, while the drive was being read, is kept: the
        // terminal's input is not flushed, neither now nor when echo returns.
        ::tcsetattr(tty.fd(), TCSADRAIN, &silent);
    }
    tty.write(prompt);
    std::optional<std::string> line = tty.readLine();
    if (canSilence) {
        ::tcsetattr(tty.fd(), TCSADRAIN, &saved);
        forgetSilencedTerminal();
    }
    if (!line) return std::nullopt;
    SecretLine secret(std::move(*line));
    wipeStorage(*line);
    return secret;
}

bool confirmOnTerminal(const std::string& question) {
    const TerminalHandle tty;
    if (tty.fd() < 0) return false;
    tty.write(question + " [y/N] ");
    const std::optional<std::string> answer = tty.readLine();
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "YES");
}

bool hasTerminal() {
    const TerminalHandle tty;
    return tty.fd() >= 0 && ::isatty(STDIN_FILENO) == 1;
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace qv::cli
