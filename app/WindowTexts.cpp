#include "app/WindowTexts.h"

#include <array>

#include "lang/LanguageUi.h"
#include "lang/Languages.h"

namespace qv {
namespace {

struct ControlText {
    Control control;
    std::u16string_view key;
};

// Controls that take a text of the table as it stands.
constexpr std::array<ControlText, 27> kControlTexts{{
    {Control::LabelUSBDevice, u"KLVUI06"},
    {Control::LabelMenu1, u"KLVUI02"},
    {Control::LabelMenu2, u"KLVUI03"},
    {Control::LabelMenu3, u"KLVUI04"},
    {Control::LabelMenu4, u"KLVUI05"},
    {Control::LabelStatusSetup, u"KLVUI03"},
    {Control::Label3OldPassword, u"KLVS07"},
    {Control::Label3NewPassword, u"KLVS08"},
    {Control::Label3ConfirmPassword, u"KLVS09"},
    {Control::Label3Hint, u"KLVS10"},
    {Control::Label2SelectLanguage, u"KLVS04"},
    {Control::Label1InputPassword, u"KLVS03"},
    {Control::Label1ForgetPassword, u"KLVS11"},
    {Control::Label2PrivateDesc, u"KLVS05"},
    {Control::Label2PublicDesc, u"KLVS06"},
    {Control::Label2ReSizeDesc, u"KLVS36"},
    {Control::Label6PrivateDesc, u"KLVS05"},
    {Control::Label6PublicDesc, u"KLVS02"},
    {Control::Label6FormatDesc, u"KLVUI0N"},
    {Control::Label0PrivateDesc, u"KLVS05"},
    {Control::Label0PublicDesc, u"KLVS02"},
    {Control::LabelStatusPasswordDesc, u"KLVUI0D"},
    {Control::LabelStatusPrivateZoneDesc, u"KLVUI0E"},
    {Control::LabelChangePassword, u"KLVUI0B"},
    {Control::LabelLogin, u"KLVS12"},
    {Control::LabelFormat, u"KLVS14"},
    {Control::LabelProductLine, u"KLVS47"},  // the header line under the program's name
}};

constexpr std::string_view kNotAvailable = "N/A";

}  // namespace

void initialUILanguage(const LanguageTable& table, MainView& view, std::string_view versionText) {
    view.setWindowCaption(table.utf8(u"KLVUI01"));
    for (const auto& entry : kControlTexts) view.setCaption(entry.control, table.utf8(entry.key));
    view.setCaption(Control::Label1PasswordHint, "");
    view.setCaption(Control::LabelStatusLockUnlock,
                    table.utf8(view.tag(Control::LabelStatusLockUnlock) == 1 ? u"KLVUI0P" : u"KLVUI0O"));
    view.setCaption(Control::LabelSetPassword, table.utf8(u"KLVUI09"));
    view.setCaption(Control::LabelSetup, table.utf8(u"KLVUI0A"));
    view.setCaption(Control::LabelAbout2, "Version : " + std::string(versionText));
    view.setVisible(Control::ImageBTNG, false);
    view.setVisible(Control::ImageBTNR, false);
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
    context.view.setCaption(Control::LabelStatusPasswordDesc, passwordLine);
    context.view.setCaption(Control::LabelStatusPrivateZoneDesc, areaLine);
    context.view.setCaption(Control::Label0TotalSize, capacityLine);
}

std::string windowCaption(const TextTable& texts) { return texts.text("KLVUI01"); }

std::string driveWaitText(const TextTable& texts) { return texts.text("KLVS45"); }

std::string driveInUseText(const TextTable& texts) { return texts.text("KLVS46"); }

}  // namespace qv
