// Showing and switching the language of the program's texts.
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"
#include "lang/LanguageUi.h"
#include "lang/Languages.h"

namespace qv::cli {

// With a code given, switches first and then shows the list, so the mark in the list reflects the
// new language. Without one it only lists.
int chooseLanguage(CliRun& run) {
    CliLanguage& language = run.language;
    if (run.options.languageCode) {
        const std::string& wanted = *run.options.languageCode;
        if (!isLanguageCode(wanted)) {
            run.err << "quenvault-cli: unknown language code \"" << wanted << "\"; use one of 0409, 0404, 0804, 0411\n";
            return kExitUsage;
        }
        if (switchLanguage(language.table, language.files, language.settings, EmbeddedLanguageFiles::kEmbeddedFolder,
                           wanted, language.codePage)) {
            language.code = wanted;
        }
        // The test compares codes, not the result of the switch: asking for 0409 while 0409 is in
        // use goes on even if the switch reports failure.
        if (language.code != wanted) {
            run.err << "quenvault-cli: the language could not be switched\n";
            return kExitDeviceError;
        }
        // Reading the setting back shows whether it was really stored. A missing or different
        // value only warns, since the language is already switched for this run.
        const std::optional<std::string> stored = language.settings.readUserValue(kSettingLanguage);
        if (stored != wanted) run.err << "quenvault-cli: the choice could not be stored for the next start\n";
    }
    if (run.options.json) {
        std::string list;
        for (const LanguageInfo& info : kLanguages) {
            list += (list.empty() ? "" : ",") + JsonObject().text("code", info.code).text("name", info.itemText).str();
        }
        run.out << JsonObject().text("language", language.code).raw("languages", "[" + list + "]").str() << '\n';
        return kExitDone;
    }
    for (const LanguageInfo& info : kLanguages) {
        run.out << (info.code == language.code ? "* " : "  ") << info.code << ' ' << info.itemText << '\n';
    }
    return kExitDone;
}

}  // namespace qv::cli
