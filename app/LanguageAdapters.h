#pragma once
// The window's texts and the password's stored form over the language layer.
#include <string>

#include "app/AppServices.h"
#include "lang/LanguageTable.h"
#include "lang/MessageKey.h"

namespace qv {

// Texts of the current language, read from the table each time (so a
// language switch shows at once).
class LanguageTexts final : public TextTable {
public:
    explicit LanguageTexts(const LanguageTable& table) : table_(table) {}
    std::string text(MessageKey key) const override;

private:
    const LanguageTable& table_;
};

// Typed text converted into the configured code page, as passwords are stored.
class CodePagePasswordEncoder final : public PasswordEncoder {
public:
    explicit CodePagePasswordEncoder(std::string codePage) : codePage_(std::move(codePage)) {}
    std::optional<std::string> toStoredForm(std::string_view utf8) const override;

private:
    std::string codePage_;
};

}  // namespace qv
