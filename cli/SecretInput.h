#pragma once
// Where passwords come from: the terminal without echo, a file, or standard
// input ("-"), never the command line. Every copy is wiped when it goes away.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cli {

// One line of secret text; wiped on destruction.
class SecretLine {
public:
    SecretLine() = default;
    explicit SecretLine(std::string text) : text_(std::move(text)) {}
    SecretLine(SecretLine&& other) noexcept;
    SecretLine& operator=(SecretLine&& other) noexcept;
    SecretLine(const SecretLine&) = delete;
    SecretLine& operator=(const SecretLine&) = delete;
    ~SecretLine();
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Password files are a line or a few; anything larger is not one.
inline constexpr std::size_t kMaxSecretFileBytes = 4096;

// The descriptor a password file's name hands over: "-" and /dev/stdin are
// standard input, /dev/fd/N and /proc/self/fd/N descriptor N (what a shell's
// <(...) gives). nullopt for a file named by its path.
std::optional<int> descriptorNamed(std::string_view name);

// Why a descriptor name cannot be used: the descriptor was not open when the
// program started (it would be one of the program's own). Asked before
// anything else is opened; nullopt when the name is usable or names a file.
std::optional<std::string> closedDescriptorProblem(const std::string& name);

// The lines of a secret file or of standard input, read once and handed out
// in order. Line ends (LF or CR LF) are not part of a line.
class SecretLines {
public:
    // A file named by its path must be a regular file or a FIFO of the user's
    // own that no other user may write (they could use up the drive's password
    // attempts), named directly (a symbolic link is not followed); one that
    // other users may read is read with a warning (when one is asked for). A
    // FIFO is read once a writer has opened it. A descriptor name (see
    // descriptorNamed) is read as it stands: the caller opened it. nullopt,
    // with the reason in error, when the file is refused, cannot be read or
    // is larger than kMaxSecretFileBytes.
    static std::optional<SecretLines> fromFile(const std::string& path, std::string& error,
                                               std::string* warning = nullptr);
    // Descriptor fd, named name in messages; at most kMaxSecretFileBytes.
    static std::optional<SecretLines> fromDescriptor(int fd, const std::string& name, std::string& error);
    static std::optional<SecretLines> fromStandardInput(std::string& error);
    // Splits text into lines and wipes it.
    static SecretLines fromText(std::string& text);

    std::optional<SecretLine> next();
    bool empty() const { return next_ >= lines_.size(); }

private:
    std::vector<SecretLine> lines_;
    std::size_t next_ = 0;
};

// Wipes a string's whole buffer, not only its current contents: a string
// that was moved from keeps the characters of a short text in its own buffer.
void wipeStorage(std::string& s);
// Drops the line end (LF, CR LF) of a line.
void stripLineEnd(std::string& line);

// The terminal: TerminalPosix.cpp on Linux, TerminalWindows.cpp on Windows.
// Reads one line from the controlling terminal with echo off. nullopt when
// there is no terminal or the read fails.
std::optional<SecretLine> readSecretFromTerminal(const std::string& prompt);

// Asks a yes/no question on the controlling terminal; false for anything but yes.
bool confirmOnTerminal(const std::string& question);

// True when the process has a controlling terminal to ask on.
bool hasTerminal();

// True when standard output is a terminal.
bool standardOutputIsTerminal();

}  // namespace qv::cli
