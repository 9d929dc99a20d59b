#include "cli/PasswordSupply.h"

#include "cli/TerminalText.h"

namespace qv::cli {

SecretLines* standardInputLines(std::string& error) {
    static std::optional<SecretLines> lines;
    static bool read = false;
    if (!read) {
        read = true;
        lines = SecretLines::fromStandardInput(error);
    }
    if (!lines && error.empty()) error = "cannot read standard input";
    return lines ? &*lines : nullptr;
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
    if (*file == "-") {
        supply.lines_ = standardInputLines(error);
        if (supply.lines_ == nullptr) return std::nullopt;
        return supply;
    }
    std::optional<SecretLines> lines = SecretLines::fromFile(*file, error, warning);
    if (!lines) return std::nullopt;
    supply.owned_ = std::make_unique<SecretLines>(std::move(*lines));
    supply.lines_ = supply.owned_.get();
    return supply;
}

std::string PasswordSupply::emptyText(const std::optional<std::string>& file) {
    if (!file) return "no password was typed";
    if (*file == "-") return "standard input holds no password (it is empty); pipe the password in, one per line";
    return "the password file \"" + terminalSafe(*file) +
           "\" holds no password (it is empty); write the password "
           "on its first line";
}

std::optional<SecretLine> PasswordSupply::next() {
    if (lines_ != nullptr) return lines_->next();
    return readSecretFromTerminal(prompt_);
}

}  // namespace qv::cli
