/*
 * Hands out password attempts one at a time from a source picked once in open(): the terminal, a
 * descriptor or a file. After that lines_ alone decides: null makes next() prompt, otherwise it
 * takes the next stored line. Descriptor lines sit in a table shared by the whole process, so
 * supplies naming the same descriptor continue where the last one stopped.
 */
#include "cli/PasswordSupply.h"

#include <map>

#include "cli/TerminalText.h"

namespace qv::cli {

SecretLines* descriptorLines(int fd, const std::string& name, std::string& error) {
    // Each descriptor's lines, read when first asked for.
    static std::map<int, std::optional<SecretLines>> read;
    // A failed read stays in the table as nullopt, so the descriptor is not read again; a later
    // call gets the general error below.
    const auto [at, fresh] = read.try_emplace(fd);
    if (fresh)
        at->second = fd == 0 ? SecretLines::fromStandardInput(error) : SecretLines::fromDescriptor(fd, name, error);
    if (!at->second && error.empty()) error = "cannot read " + (fd == 0 ? std::string("standard input") : name);
    return at->second ? &*at->second : nullptr;
}

std::optional<PasswordSupply> PasswordSupply::open(const std::optional<std::string>& file, std::string prompt,
                                                   std::string& error, std::string* warning) {
    PasswordSupply supply;
    supply.prompt_ = std::move(prompt);
    if (!file) {
        if (!hasTerminal()) {
            error = "no terminal to read the password from; give it with a password file";
            return std::nullopt;
        }
        return supply;
    }
    if (const std::optional<int> fd = descriptorNamed(*file)) {
        supply.lines_ = descriptorLines(*fd, *file, error);
        if (supply.lines_ == nullptr) return std::nullopt;
        return supply;
    }
    std::optional<SecretLines> lines = SecretLines::fromFile(*file, error, warning);
    if (!lines) return std::nullopt;
    // Kept on the heap so that lines_ stays valid when the supply is moved.
    supply.owned_ = std::make_unique<SecretLines>(std::move(*lines));
    supply.lines_ = supply.owned_.get();
    return supply;
}

std::string PasswordSupply::emptyText(const std::optional<std::string>& file) {
    if (!file) return "no password was typed";
    if (descriptorNamed(*file) == 0)
        return "standard input holds no password (it is empty); pipe the password in, one per line";
    return "the password file \"" + terminalSafe(*file) +
           "\" holds no password (it is empty); write the password "
           "on its first line";
}

std::optional<SecretLine> PasswordSupply::next() {
    if (lines_ != nullptr) return lines_->next();
    return readSecretFromTerminal(prompt_);
}

}  // namespace qv::cli
