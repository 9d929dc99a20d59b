#include "cli/SecretInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/Secret.h"

namespace qv::cli {

namespace {

// Wipes a string's whole buffer, not only its current contents: a string
// that was moved from keeps the characters of a short text in its own buffer.
void wipeStorage(std::string& s) {
    secureWipe(s.data(), s.capacity());
    s.clear();
}

}  // namespace

SecretLine::SecretLine(SecretLine&& other) noexcept : text_(std::move(other.text_)) { wipeStorage(other.text_); }

SecretLine& SecretLine::operator=(SecretLine&& other) noexcept {
    if (this != &other) {
        wipeStorage(text_);
        text_ = std::move(other.text_);
        wipeStorage(other.text_);
    }
    return *this;
}

SecretLine::~SecretLine() { wipeStorage(text_); }

namespace {

// Reads a whole descriptor into text, at most limit bytes. False when it
// fails or holds more.
bool readAll(int fd, std::string& text, std::size_t limit) {
    text.reserve(limit);  // no reallocation leaves a copy behind
    std::array<char, 512> chunk{};
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            ok = false;
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    secureWipe(chunk.data(), chunk.size());
    if (!ok) wipeStorage(text);
    return ok;
}

void stripLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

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

SecretLines SecretLines::fromText(std::string& text) {
    SecretLines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        stripLineEnd(line);
        lines.lines_.emplace_back(std::move(line));
        wipeStorage(line);
        start = end + 1;
    }
    wipeStorage(text);
    return lines;
}

std::optional<SecretLines> SecretLines::fromFile(const std::string& path, std::string& error, std::string* warning) {
    // A link is not followed (it could point anywhere without a word), and a
    // FIFO or a device is not waited on: only a plain file is a password file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno == ELOOP ? path + " is a symbolic link; give the file it points to"
                               : "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file (use \"-\" for standard input)";
        return std::nullopt;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && warning != nullptr) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *warning = path + " may be read or written by other users (mode " + mode + "); keep it to yourself (chmod 600)";
    }
    std::string text;
    const bool ok = readAll(fd, text, kMaxSecretFileBytes);
    ::close(fd);
    if (!ok) {
        error = "cannot read " + path + " (unreadable, or larger than a password file)";
        return std::nullopt;
    }
    return fromText(text);
}

std::optional<SecretLines> SecretLines::fromStandardInput(std::string& error) {
    std::string text;
    if (!readAll(STDIN_FILENO, text, kMaxSecretFileBytes)) {
        error = "cannot read the password from standard input";
        return std::nullopt;
    }
    return fromText(text);
}

std::optional<SecretLine> SecretLines::next() {
    if (empty()) return std::nullopt;
    return std::move(lines_[next_++]);
}

std::optional<SecretLine> readSecretFromTerminal(const std::string& prompt) {
    const TerminalHandle tty;
    if (tty.fd() < 0) return std::nullopt;
    termios saved{};
    const bool canSilence = ::tcgetattr(tty.fd(), &saved) == 0;
    if (canSilence) {
        termios silent = saved;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(tty.fd(), TCSAFLUSH, &silent);
    }
    tty.write(prompt);
    std::optional<std::string> line = tty.readLine();
    if (canSilence) ::tcsetattr(tty.fd(), TCSAFLUSH, &saved);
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
