/*
 * Takes a language code through to texts in the table: the code gives a path, the file's bytes are
 * decoded and split, and the lines are mapped. Each step that fails ends the reading before the
 * table is touched. The preference is stored separately and is read back without a check against
 * the known codes.
 */
#include "lang/LanguageUi.h"

#include "lang/LanguageLine.h"
#include "lang/Languages.h"
#include "lang/TextCodec.h"

namespace qv {

std::optional<std::vector<std::u16string>> readLanguageLines(FileSystem& files, std::string_view folder,
                                                             std::string_view code, std::string_view codePage) {
    auto path = languageFilePath(folder, code);
    if (!path) return std::nullopt;
    auto bytes = files.readFile(*path, kMaxLanguageFileBytes);
    if (!bytes) return std::nullopt;
    auto text = decodeTextFile(*bytes, codePage);
    if (!text) return std::nullopt;
    return splitLines(*text);
}

bool loadLanguageFile(LanguageTable& table, FileSystem& files, std::string_view folder, std::string_view code,
                      std::string_view codePage) {
    auto lines = readLanguageLines(files, folder, code, codePage);
    if (!lines) return false;
    table.mapLines(*lines);
    return true;
}

bool switchLanguage(LanguageTable& table, FileSystem& files, SettingsStore& settings, std::string_view folder,
                    std::string_view code, std::string_view codePage) {
    if (!isLanguageCode(code)) return false;
    // Stored before the file is read, so the choice holds even when the file cannot be loaded and
    // the table keeps its texts.
    settings.writeUserValue(kSettingLanguage, std::string(code));
    loadLanguageFile(table, files, folder, code, codePage);
    return true;
}

std::string readLanguagePreference(SettingsStore& settings) {
    auto cut = [](std::string_view value) { return utf16ToUtf8(fitToRoom(utf8ToUtf16(value), 8)); };
    auto user = settings.readUserValue(kSettingLanguage);
    // An empty stored value counts as none.
    if (user && !user->empty()) return cut(*user);
    return cut(settings.systemLanguageCode());
}

}  // namespace qv
