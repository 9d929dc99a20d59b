#pragma once
// Where passwords come from: the terminal without echo, a file, or standard
// input ("-"), never the command line. Every copy is wiped when it goes away.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

// The lines of a secret file or of standard input, read once and handed out
// in order. Line ends (LF or CR LF) are not part of a line.
class SecretLines {
public:
    // nullopt (with the reason in error) when the file cannot be read, is too
    // large, is a symbolic link or anything but a regular file. A file that
    // group or others may read or write is read all the same, with a warning
    // (when one is asked for).
    static std::optional<SecretLines> fromFile(const std::string& path, std::string& error,
                                               std::string* warning = nullptr);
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
