/*
 * Writes the texts of the current language into the main window and redoes them when the user
 * picks another language. initialUILanguage sets the captions that need no facts about a drive.
 * CBLanguageChange switches the language, runs initialUILanguage, and then composes the three
 * lines that describe the selected drive. The remaining functions fetch single texts for callers
 * that hold a TextTable.
 */
#include "app/WindowTexts.h"

#include <array>

#include "lang/LanguageUi.h"
#include "lang/Languages.h"
#include "operations/StatusSizes.h"

namespace qv {
namespace {

// One row of the table below. Several controls may share a key, as the three private-area labels
// do with KLVS05. The array's length is written out, so a new row needs the 27 raised too.
struct ControlText {
    Control control;
    MessageKey key;
};

// Controls that take a text of the table as it stands.
constexpr std::array<ControlText, 27> kControlTexts{{
    {Control::LabelUSBDevice, msg::KLVUI06},
    {Control::LabelMenu1, msg::KLVUI02},
    {Control::LabelMenu2, msg::KLVUI03},
    {Control::LabelMenu3, msg::KLVUI04},
    {Control::LabelMenu4, msg::KLVUI05},
    {Control::LabelStatusSetup, msg::KLVUI03},
    {Control::Label3OldPassword, msg::KLVS07},
    {Control::Label3NewPassword, msg::KLVS08},
    {Control::Label3ConfirmPassword, msg::KLVS09},
    {Control::Label3Hint, msg::KLVS10},
    {Control::Label2SelectLanguage, msg::KLVS04},
    {Control::Label1InputPassword, msg::KLVS03},
    {Control::Label1ForgetPassword, msg::KLVS11},
    {Control::Label2PrivateDesc, msg::KLVS05},
    {Control::Label2PublicDesc, msg::KLVS06},
    {Control::Label2ReSizeDesc, msg::KLVS36},
    {Control::Label6PrivateDesc, msg::KLVS05},
    {Control::Label6PublicDesc, msg::KLVS02},
    {Control::Label6FormatDesc, msg::KLVUI0N},
    {Control::Label0PrivateDesc, msg::KLVS05},
    {Control::Label0PublicDesc, msg::KLVS02},
    {Control::LabelStatusPasswordDesc, msg::KLVUI0D},
    {Control::LabelStatusPrivateZoneDesc, msg::KLVUI0E},
    {Control::LabelChangePassword, msg::KLVUI0B},
    {Control::LabelLogin, msg::KLVS12},
    {Control::LabelFormat, msg::KLVS14},
    {Control::LabelProductLine, msg::KLVS47},  // the header line under the program's name
}};

}  // namespace

void initialUILanguage(const LanguageTable& table, MainView& view, std::string_view versionText) {
    view.setWindowCaption(table.utf8(msg::KLVUI01));
    for (const auto& entry : kControlTexts) view.setCaption(entry.control, table.utf8(entry.key));
    view.setCaption(Control::Label1PasswordHint, "");
    // The button's text follows the tag kept in the view, so a language switch translates it
    // without changing which of the two actions it names.
    view.setCaption(Control::LabelStatusLockUnlock,
                    table.utf8(view.tag(Control::LabelStatusLockUnlock) == 1 ? msg::KLVUI0P : msg::KLVUI0O));
    view.setCaption(Control::LabelSetPassword, table.utf8(msg::KLVUI09));
    view.setCaption(Control::LabelSetup, table.utf8(msg::KLVUI0A));
    view.setCaption(Control::LabelAbout2, "Version : " + std::string(versionText));
    view.setVisible(Control::ImageBTNG, false);
    view.setVisible(Control::ImageBTNR, false);
}

void CBLanguageChange(int item, std::string& languageCode, LanguageSwitchContext& context,
                      const std::optional<SelectedDriveFacts>& selected) {
    // Cleared first, so an item without a language code leaves the caller with an empty code and
    // the window as it was.
    languageCode.clear();
    auto code = languageCodeForItem(item);
    if (!code) return;
    languageCode = std::string(*code);
    switchLanguage(context.table, context.files, context.settings, context.languageFolder, languageCode,
                   context.codePage);
    // Must run after the switch, to read the new texts, and before the lines below: it sets the
    // password and area captions to their bare labels, which are then replaced by label plus
    // state.
    initialUILanguage(context.table, context.view, context.versionText);

    const LanguageTable& t = context.table;
    std::string passwordLine = t.utf8(msg::KLVUI0D) + kNotAvailable;
    std::string areaLine = t.utf8(msg::KLVUI0E) + kNotAvailable;
    std::string capacityLine = t.utf8(msg::KLVUI07) + kNotAvailable;
    // Without a selected drive all three lines end in kNotAvailable. A drive without a secured
    // part still gets a password state and a capacity, but its area line stays not available.
    if (selected) {
        passwordLine = t.utf8(msg::KLVUI0D) + t.utf8(msg::KLVUI0G);
        if (selected->securedDrivePresent) {
            if (selected->passwordSet) passwordLine = t.utf8(msg::KLVUI0D) + t.utf8(msg::KLVUI0F);
            areaLine = t.utf8(msg::KLVUI0E) + t.utf8(selected->areaUnlocked ? msg::KLVUI0I : msg::KLVUI0H);
        }
        // Whole-number division drops the remainder: 4095 shows as 1 MB, and anything below 2048
        // as 0 MB.
        capacityLine = t.utf8(msg::KLVUI07) + std::to_string(selected->securityAreaStart / 2048) + " MB";
    }
    context.view.setCaption(Control::LabelStatusPasswordDesc, passwordLine);
    context.view.setCaption(Control::LabelStatusPrivateZoneDesc, areaLine);
    context.view.setCaption(Control::Label0TotalSize, capacityLine);
}

// Uses the same key as the caption set in initialUILanguage, so the two stay in step.
std::string windowCaption(const TextTable& texts) { return texts.text(msg::KLVUI01); }

std::string driveWaitText(const TextTable& texts) { return texts.text(msg::KLVS45); }

std::string driveInUseText(const TextTable& texts) { return texts.text(msg::KLVS46); }

}  // namespace qv
