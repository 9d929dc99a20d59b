#include "lang/LanguageUi.h"

#include <array>

#include "lang/LanguageLine.h"
#include "lang/Languages.h"
#include "lang/TextCodec.h"

namespace qv {
namespace {

struct ControlText {
    std::string_view control;
    std::u16string_view key;
};

// Controls that take a text of the table as it stands.
constexpr std::array<ControlText, 26> kControlTexts{{
    {"LabelUSBDevice", u"KLVUI06"},
    {"LabelMenu1", u"KLVUI02"},
    {"LabelMenu2", u"KLVUI03"},
    {"LabelMenu3", u"KLVUI04"},
    {"LabelMenu4", u"KLVUI05"},
    {"LabelStatusSetup", u"KLVUI03"},
    {"Label3OldPassword", u"KLVS07"},
    {"Label3NewPassword", u"KLVS08"},
    {"Label3ConfirmPassword", u"KLVS09"},
    {"Label3Hint", u"KLVS10"},
    {"Label2SelectLanguage", u"KLVS04"},
    {"Label1InputPassword", u"KLVS03"},
    {"Label1ForgetPassword", u"KLVS11"},
    {"Label2PrivateDesc", u"KLVS05"},
    {"Label2PublicDesc", u"KLVS06"},
    {"Label2ReSizeDesc", u"KLVS36"},
    {"Label6PrivateDesc", u"KLVS05"},
    {"Label6PublicDesc", u"KLVS02"},
    {"Label6FormatDesc", u"KLVUI0N"},
    {"Label0PrivateDesc", u"KLVS05"},
    {"Label0PublicDesc", u"KLVS02"},
    {"LabelStatusPasswordDesc", u"KLVUI0D"},
    {"LabelStatusPrivateZoneDesc", u"KLVUI0E"},
    {"LabelChangePassword", u"KLVUI0B"},
    {"LabelLogin", u"KLVS12"},
    {"LabelFormat", u"KLVS14"},
}};

constexpr std::string_view kNotAvailable = "N/A";

}  // namespace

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

std::string readLanguagePreference(SettingsStore& settings) {
    auto cut = [](std::string_view value) { return utf16ToUtf8(fitToRoom(utf8ToUtf16(value), 8)); };
    auto user = settings.readUserValue(kSettingLanguage);
    if (user && !user->empty()) return cut(*user);
    return cut(settings.systemLanguageCode());
}

void initialUILanguage(const LanguageTable& table, LanguageView& view, std::string_view versionText) {
    view.setWindowCaption(table.utf8(u"KLVUI01"));
    for (const auto& entry : kControlTexts) view.setCaption(entry.control, table.utf8(entry.key));
    view.setCaption("Label1PasswordHint", "");
    view.setCaption("LabelStatusLockUnlock",
                    table.utf8(view.tag("LabelStatusLockUnlock") == 1 ? u"KLVUI0P" : u"KLVUI0O"));
    view.setCaption("LabelSetPassword", table.utf8(u"KLVUI09"));
    view.setCaption("LabelSetup", table.utf8(u"KLVUI0A"));
    view.setCaption("LabelAbout2", "Version : " + std::string(versionText));
    view.setVisible("ImageBTNG", false);
    view.setVisible("ImageBTNR", false);
}

void CBLanguageChange(int item, std::string& languageCode, LanguageSwitchContext& context,
                      const std::optional<SelectedDriveFacts>& selected) {
    languageCode.clear();
    auto code = languageCodeForItem(item);
    if (!code) return;
    languageCode = std::string(*code);

    // A store that cannot be written keeps the old preference; the switch goes on.
    context.settings.writeUserValue(kSettingLanguage, languageCode);
    loadLanguageFile(context.table, context.files, context.languageFolder, languageCode, context.codePage);
    initialUILanguage(context.table, context.view, context.versionText);

    const LanguageTable& t = context.table;
    std::string passwordLine = t.utf8(u"KLVUI0D") + std::string(kNotAvailable);
    std::string areaLine = t.utf8(u"KLVUI0E") + std::string(kNotAvailable);
    std::string capacityLine = t.utf8(u"KLVUI07") + std::string(kNotAvailable);
    if (selected) {
        passwordLine = t.utf8(u"KLVUI0D") + t.utf8(u"KLVUI0G");
        if (selected->securedDrivePresent) {
            if (selected->passwordSet) passwordLine = t.utf8(u"KLVUI0D") + t.utf8(u"KLVUI0F");
            areaLine = t.utf8(u"KLVUI0E") + t.utf8(selected->areaUnlocked ? u"KLVUI0I" : u"KLVUI0H");
        }
        capacityLine = t.utf8(u"KLVUI07") + std::to_string(selected->securityAreaStart / 2048) + " MB";
    }
    context.view.setCaption("LabelStatusPasswordDesc", passwordLine);
    context.view.setCaption("LabelStatusPrivateZoneDesc", areaLine);
    context.view.setCaption("Label0TotalSize", capacityLine);
}

}  // namespace qv
