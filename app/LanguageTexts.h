#pragma once
// The window's texts and the password's stored form over the language layer.
#include <string>

#include "app/AppServices.h"
#include "lang/LanguageTable.h"
#include "lang/MessageKey.h"
#include "operations/CodePagePasswordEncoder.h"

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

}  // namespace qv
