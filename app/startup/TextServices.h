#pragma once
// The language table and the "ANSI" conversion as the window logic reaches
// them (app/AppServices.h): texts by key in UTF-8, and typed passwords turned
// into the configured code page's bytes.
#include <optional>
#include <string>
#include <string_view>

#include "app/AppServices.h"
#include "lang/LanguageTable.h"

namespace qv {

// Reads through to a LanguageTable the main window owns; an unknown key gives
// an empty text.
class LanguageTextTable final : public TextTable {
public:
    explicit LanguageTextTable(const LanguageTable& table) : table_(table) {}
    std::string text(std::string_view key) const override;

private:
    const LanguageTable& table_;
};

// nullopt when a character has no form in the code page; working copies of
// the typed text are wiped.
class CodePagePasswordEncoder final : public PasswordEncoder {
public:
    explicit CodePagePasswordEncoder(std::string codePage) : codePage_(std::move(codePage)) {}
    std::optional<std::string> toStoredForm(std::string_view utf8) const override;

private:
    std::string codePage_;
};

}  // namespace qv
