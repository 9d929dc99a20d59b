#pragma once
// The passwords one command may try: each line of a password file (or of
// standard input with "-", or of a descriptor with /dev/fd/N) is one attempt; without a file the terminal is
// asked, once per attempt, with echo off.
#include <memory>
#include <optional>
#include <string>

#include "cli/SecretInput.h"

namespace qv::cli {

class PasswordSupply {
public:
    // nullopt (with the reason in error) when the file cannot be read, or
    // when there is neither a file nor a terminal. warning: what the user
    // should know about the file that was read (see SecretLines::fromFile).
    static std::optional<PasswordSupply> open(const std::optional<std::string>& file, std::string prompt,
                                              std::string& error, std::string* warning = nullptr);
    // The next attempt; nullopt when none is left.
    std::optional<SecretLine> next();
    // Whether another attempt can follow a wrong one.
    // Why next() gave nothing: names the file (or standard input) that held no password.
    static std::string emptyText(const std::optional<std::string>& file);
    bool mayAskAgain() const { return lines_ == nullptr || !lines_->empty(); }

private:
    std::unique_ptr<SecretLines> owned_;  // a file's lines
    SecretLines* lines_ = nullptr;        // the file's or standard input's lines; none: the terminal
    std::string prompt_;
};

// Reads a descriptor at most once, for every option that names it ("-" and
// /dev/stdin: standard input; /dev/fd/N); name is the option's text.
SecretLines* descriptorLines(int fd, const std::string& name, std::string& error);

}  // namespace qv::cli
