#include "cli/SecretInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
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
// word), and a FIFO or a device is not waited on: only a plain file is one.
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

std::optional<SecretLines> SecretLines::fromFile(const std::string& path, std::string& error, std::string* warning) {
    const int fd = ::open(path.c_str(), kFileReadFlags);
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
#ifndef _WIN32
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && warning != nullptr) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *warning = path + " may be read or written by other users (mode " + mode + "); keep it to yourself (chmod 600)";
    }
#else
    (void)warning;  // who may read a file is a matter of its access list there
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
    std::string text;
#ifdef _WIN32
    ::_setmode(0, O_BINARY);
#endif
    if (!readAll(0, text, kMaxSecretFileBytes)) {
        error = "cannot read the password from standard input";
        return std::nullopt;
    }
    return fromText(text);
}

std::optional<SecretLine> SecretLines::next() {
    if (empty()) return std::nullopt;
    return std::move(lines_[next_++]);
}

}  // namespace qv::cli
