#include "cli/SecretInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "util/Secret.h"

namespace qv::cli {

namespace {

#ifdef _WIN32
// Secrets are read as bytes: no line-end translation.
constexpr int kFileReadFlags = O_RDONLY | O_BINARY;
#else
// A password file's link is not followed (it could point anywhere without a
// word), and nothing is waited on while it opens: a device is refused, and a
// FIFO is waited on only once it is known to be one of the user's own.
constexpr int kFileReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
#endif

}  // namespace

void wipeStorage(std::string& s) {
    secureWipe(s.data(), s.capacity());
    s.clear();
}

void stripLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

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

std::optional<int> descriptorNamed(std::string_view name) {
    if (name == "-") return 0;
#ifdef _WIN32
    return std::nullopt;
#else
    if (name == "/dev/stdin") return 0;
    for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (!name.starts_with(folder)) continue;
        const std::string_view digits = name.substr(folder.size());
        int fd = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() || fd < 0) return std::nullopt;
        return fd;
    }
    return std::nullopt;
#endif
}

std::optional<std::string> closedDescriptorProblem(const std::string& name) {
#ifndef _WIN32
    const std::optional<int> fd = descriptorNamed(name);
    if (fd && *fd > 2 && ::fcntl(*fd, F_GETFD) == -1) {
        return name + " names descriptor " + std::to_string(*fd) +
               ", which this program was not given (a shell hands one over with <(...) or " + std::to_string(*fd) +
               "<FILE)";
    }
#else
    (void)name;
#endif
    return std::nullopt;
}

std::optional<SecretLines> SecretLines::fromDescriptor(int fd, const std::string& name, std::string& error) {
#ifdef _WIN32
    ::_setmode(fd, O_BINARY);
#else
    if (::fcntl(fd, F_GETFD) == -1) {
        error = "cannot read " + name + ": no such descriptor is open";
        return std::nullopt;
    }
#endif
    std::string text;
    if (!readAll(fd, text, kMaxSecretFileBytes)) {
        error = "cannot read " + name + " (unreadable, or larger than a password file)";
        return std::nullopt;
    }
    return fromText(text);
}

namespace {

#ifndef _WIN32
// A FIFO opened without waiting: waits until a writer has come and written
// (or gone), then reads in the ordinary blocking way. Until a writer has been
// seen, the system reports neither input nor a hang-up on it.
bool awaitWriter(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wanted, 1, -1);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a password file cannot be trusted (empty: it can), and what the user
// should know about one that can.
std::string fileProblem(const std::string& path, const struct stat& st, std::string* warning) {
    if (st.st_uid != ::geteuid()) {
        return path + " belongs to another user; a password file must be your own";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path + " may be written by other users (mode " + modeText(st.st_mode) +
               "), who could use up the drive's password attempts; make it yours alone (chmod 600)";
    }
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0 && warning != nullptr) {
        *warning =
            path + " may be read by other users (mode " + modeText(st.st_mode) + "); keep it to yourself (chmod 600)";
    }
    return {};
}
#endif

}  // namespace

std::optional<SecretLines> SecretLines::fromFile(const std::string& path, std::string& error, std::string* warning) {
    if (const std::optional<int> fd = descriptorNamed(path)) return fromDescriptor(*fd, path, error);
    const int fd = ::open(path.c_str(), kFileReadFlags);
    if (fd < 0) {
        error = errno == ELOOP ? path + " is a symbolic link; give the file it points to"
                               : "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
#ifndef _WIN32
    if (!stated || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        error = path + " is neither a regular file nor a FIFO (use \"-\" for standard input)";
        return std::nullopt;
    }
    if (std::string problem = fileProblem(path, st, warning); !problem.empty()) {
        ::close(fd);
        error = std::move(problem);
        return std::nullopt;
    }
    if (S_ISFIFO(st.st_mode) && !awaitWriter(fd)) {
        ::close(fd);
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
#else
    (void)warning;  // who may read or write a file is a matter of its access list there
    if (!stated || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file (use \"-\" for standard input)";
        return std::nullopt;
    }
#endif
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
    return fromDescriptor(0, "standard input", error);
}

std::optional<SecretLine> SecretLines::next() {
    if (empty()) return std::nullopt;
    return std::move(lines_[next_++]);
}

}  // namespace qv::cli
