/*
 * Serves the language files carried in the program as if they lay in a folder. Constructing a
 * CliLanguage fills its table from the file of the user's preferred language.
 */
#include "cli/CliLanguage.h"

#include "app/startup/Startup.h"
#include "lang/LanguageResources.h"
#include "lang/LanguageUi.h"
#include "lang/Languages.h"

namespace qv::cli {

std::optional<std::vector<std::uint8_t>> EmbeddedLanguageFiles::readFile(const std::string& path,
                                                                         std::size_t maxBytes) {
    for (const LanguageInfo& language : kLanguages) {
        if (languageFilePath(kEmbeddedFolder, language.code) != path) continue;
        const std::span<const std::uint8_t> bytes = languageResource(language.code);
        // An empty resource counts as a missing file, and one above maxBytes is refused whole, not
        // cut short.
        if (bytes.empty() || bytes.size() > maxBytes) return std::nullopt;
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

// settings is declared before code and codePage because both are read from it.
CliLanguage::CliLanguage()
    : settings(SystemSettings::forCurrentUser()),
      code(normaliseLanguageCode(readLanguagePreference(settings))),
      codePage(readCodePage(settings)) {
    loadLanguageFile(table, files, EmbeddedLanguageFiles::kEmbeddedFolder, code, codePage);
}

}  // namespace qv::cli
