// The Status and About pages, the tab strip, page entries, clicks and hover pictures.
#include <array>

#include "app/DriveLocks.h"
#include "app/DriveSession.h"
#include "app/Pictures.h"
#include "app/StatusSizes.h"
#include "app/TFm_Main.h"
#include "device/VendorCommands.h"

namespace qv {

namespace {

const std::string kNotAvailable = "N/A";

// Each tab has two pictures, and showTabStrip keeps exactly one of them visible: highlighted while
// its page is current, normal otherwise.
struct TabPair {
    const char* normal;
    const char* highlighted;
    Page page;
};
// Pages with no row here, such as Login and ChangePassword, match no tab, so all four tabs show
// their normal picture while one of those is up.
constexpr std::array<TabPair, 4> kTabs{{{"TS10", "TS11", Page::Status},
                                        {"TS20", "TS21", Page::Setup},
                                        {"TS30", "TS31", Page::Format},
                                        {"TS40", "TS41", Page::About}}};

// Picture buttons: picture, label, the pictures for normal and under the mouse.
struct HoverButton {
    std::string_view image;
    std::string_view label;
    bool wide;
};
constexpr std::array<HoverButton, 7> kHoverButtons{{
    {"ImageStatusSetup", "LabelStatusSetup", false},
    {"ImageChangePassword", "LabelChangePassword", false},
    {"ImageStatusLockUnlock", "LabelStatusLockUnlock", false},
    {"ImageSetPassword", "LabelSetPassword", false},
    {"ImageLogin", "LabelLogin", false},
    {"ImageFormat", "LabelFormat", true},
    {"ImageSetup", "LabelSetup", false},  // its handlers exist and change nothing
}};

// Matches either name, so the mouse over the picture and over its label reach the same row. Null
// means the control has no hover picture.
const HoverButton* findHoverButton(std::string_view control) {
    for (const HoverButton& button : kHoverButtons) {
        if (button.image == control || button.label == control) return &button;
    }
    return nullptr;
}

}  // namespace

Answer TFm_Main::showMessage(std::string_view key, Buttons buttons) {
    return prompter_.ask(text(key), text("KLVUI01"), buttons);
}

// During a refresh no message is shown and the device-change timer is enabled instead. Without
// driveLocks no refresh can be known of, so the user is told.
void TFm_Main::driveInUse() {
    if (services_.driveLocks != nullptr && services_.driveLocks->refreshing()) {
        timerDeviceChange_.enable();  // running already: it keeps its time
        return;
    }
    showMessage("KLVS46");
}

void TFm_Main::showTabStrip(Page page) {
    for (const TabPair& tab : kTabs) {
        const bool current = tab.page == page;
        view_.setVisible(tab.normal, !current);
        view_.setVisible(tab.highlighted, current);
    }
}

// The Status page's own check: like selectedSlot, but the slot needs a volume name.
std::optional<std::size_t> TFm_Main::statusSlot() const {
    if (view_.deviceCount() <= 0) return std::nullopt;
    const std::optional<std::size_t> slot = slotOfItem(view_.selectedDevice());
    if (!slot || devices_[*slot].DriveName.empty()) return std::nullopt;
    return slot;
}

// Sets the baseline for showStatusState, which enables buttons but never disables one. Without
// this step first, buttons enabled for the drive shown before would stay enabled.
void TFm_Main::resetStatusButtons() {
    for (const char* image : {"ImageStatusSetup", "ImageChangePassword", "ImageStatusLockUnlock"}) {
        view_.setPicture(image, picture::ButtonNormal);
    }
    view_.setEnabled("LabelStatusSetup", false);
    view_.setEnabled("LabelChangePassword", false);
    view_.setEnabled("LabelStatusLockUnlock", false);
    view_.setTag("LabelStatusLockUnlock", kLockButtonUnlock);
    view_.setCaption("LabelStatusLockUnlock", text("KLVUI0O"));
    view_.setVisible("ImageStatusNon", true);
    view_.setVisible("ImageStatusUnlock", false);
    view_.setVisible("ImageStatusLock", false);
}

// States A and B: nothing known about a drive.
void TFm_Main::showNoDrive() {
    view_.setCaption("LabelStatusPasswordDesc", text("KLVUI0D") + kNotAvailable);
    view_.setCaption("LabelStatusPrivateZoneDesc", text("KLVUI0E") + kNotAvailable);
    view_.setCaption("Label0TotalSize", text("KLVUI07") + kNotAvailable);
    view_.setCaption("Label0PrivateSize", kNotAvailable);
    view_.setCaption("Label0PublicSize", kNotAvailable);
    // TSStatusShow may already have set a width and sizes from the area map in memory, so this
    // reset has to come after it.
    view_.setWidth("IMGS0USB1", 0);
}

// The argument has no effect: every call reads the drive again if one is usable.
void TFm_Main::setTSStatus(bool /*flag*/) { showStatusPage(true); }

// Draws the defaults first and lets the drive's state change them, so each early return leaves the
// three buttons disabled. With readDrive false the drive is not read and state A is shown even for
// a usable one.
void TFm_Main::showStatusPage(bool readDrive) {
    showTabStrip(Page::Status);
    if (view_.currentPage() != Page::Status) view_.showPage(Page::Status);
    TSStatusShow();
    resetStatusButtons();

    const std::optional<std::size_t> slot = statusSlot();
    if (!slot || !readDrive) {
        showNoDrive();  // state A
        return;
    }
    // Stays in scope until the function returns, so the map is read and the state drawn under the
    // same lock.
    const DriveSessionLock lock(services_, devices_[*slot]);
    if (lock.inUse()) {
        showNoDrive();
        return driveInUse();
    }
    // An answer with an allocation unit of zero is treated like no answer. Unlike state A, this
    // also disables the Setup and Format menus and tells the user.
    if (!refreshAreaMap(services_, devices_[*slot], areaMaps_[*slot]) || areaMaps_[*slot].allocationUnit == 0) {
        showNoDrive();  // state B
        disableSetupAndFormatMenus();
        showMessage("KLVUI0R");
        return;
    }
    showStatusState(*slot);
}

// States C, D and E, from the in-memory records.
void TFm_Main::showStatusState(std::size_t slot) {
    const DeviceEntry& device = devices_[slot];
    const SecurityRecord& record = records_[slot];
    view_.setEnabled("LabelStatusSetup", true);
    if (device.SecuredDriveName.empty()) {  // state C
        view_.setCaption("LabelStatusPasswordDesc", text("KLVUI0D") + text("KLVUI0G"));
        view_.setCaption("LabelStatusPrivateZoneDesc", text("KLVUI0E") + kNotAvailable);
        return;
    }
    const bool hasPassword = record.passwordLength != 0;
    const bool open = record.areaState != 0;
    view_.setCaption("LabelStatusPasswordDesc", text("KLVUI0D") + text(hasPassword ? "KLVUI0F" : "KLVUI0G"));
    view_.setCaption("LabelStatusPrivateZoneDesc", text("KLVUI0E") + text(open ? "KLVUI0I" : "KLVUI0H"));
    view_.setVisible("ImageStatusNon", false);
    view_.setEnabled("LabelChangePassword", true);
    view_.setEnabled("LabelStatusLockUnlock", true);
    // State D needs both. With passwordLength 0 and areaState 1, hasPassword is false and open is
    // true: the description takes KLVUI0I, while the picture, caption and tag are those of state
    // E.
    if (hasPassword && open) {  // state D
        view_.setVisible("ImageStatusUnlock", true);
        view_.setCaption("LabelStatusLockUnlock", text("KLVUI0O"));
        view_.setTag("LabelStatusLockUnlock", kLockButtonLock);
    } else {  // state E
        view_.setVisible("ImageStatusLock", true);
        view_.setCaption("LabelStatusLockUnlock", text("KLVUI0P"));
        view_.setTag("LabelStatusLockUnlock", kLockButtonUnlock);
    }
}

// Starts from N/A so that an early return does not leave the sizes of the drive shown before. It
// works from the area map in memory alone and sends nothing to the drive.
void TFm_Main::TSStatusShow() {
    view_.setCaption("Label0TotalSize", text("KLVUI07") + kNotAvailable);
    view_.setCaption("Label0PrivateSize", kNotAvailable);
    view_.setCaption("Label0PublicSize", kNotAvailable);
    const std::optional<std::size_t> slot = selectedSlot();
    if (!slot) return;
    const AreaMap& map = areaMaps_[*slot];
    if (map.type5.start == 0) return;
    const StatusSizes sizes = computeStatusSizes(map.type5.start, map.type3.start, map.type3.size);
    if (sizes.pictureWidth) view_.setWidth("IMGS0USB1", *sizes.pictureWidth);
    view_.setCaption("Label0TotalSize", text("KLVUI07") + sizes.capacity);
    view_.setCaption("Label0PrivateSize", sizes.protectedSize);
    view_.setCaption("Label0PublicSize", sizes.freeSize);
}

// The guarded entry, used by the TS40 tab, needs an open Protected Area with a password and
// otherwise does nothing, without a message. LabelMenu4 passes false and gets the page even with
// no drive selected.
void TFm_Main::setTSAbout(bool guarded) {
    if (guarded) {
        const std::optional<std::size_t> slot = selectedSlot();
        if (!slot) return;
        const SecurityRecord& record = records_[*slot];
        if (devices_[*slot].SecuredDriveName.empty() || record.passwordLength == 0 || record.areaState == 0) return;
    }
    showTabStrip(Page::About);
    view_.showPage(Page::About);
}

// When pages_ is set it takes over the whole entry and nothing below runs; without it the page
// comes up with no check of the drive. setTSFormat and setTSChangePassword work the same way.
void TFm_Main::setTSPartition() {
    if (pages_ != nullptr) return pages_->setTSPartition();
    showTabStrip(Page::Setup);
    view_.showPage(Page::Setup);
}

void TFm_Main::setTSFormat() {
    if (pages_ != nullptr) return pages_->setTSFormat();
    showTabStrip(Page::Format);
    view_.showPage(Page::Format);
}

void TFm_Main::setTSChangePassword(bool refresh, bool changeMode) {
    if (pages_ != nullptr) return pages_->setTSChangePassword(refresh, changeMode);
    showTabStrip(Page::ChangePassword);
    view_.showPage(Page::ChangePassword);
}

void TFm_Main::controlClicked(std::string_view control) {
    // Only names that begin with Label are tested. A picture such as ImageStatusLockUnlock reaches
    // its handler even while LabelStatusLockUnlock is disabled, so a handler cannot take an
    // enabled label for granted.
    if (control.starts_with("Label") && !view_.isEnabled(control)) return;
    if (control == "TS10" || control == "LabelMenu1") return setTSStatus();
    if (control == "TS20" || control == "LabelMenu2") return setTSPartition();
    if (control == "TS30" || control == "LabelMenu3") return setTSFormat();
    if (control == "TS40") return setTSAbout(true);
    if (control == "LabelMenu4") return setTSAbout(false);
    if (control == "ImageStatusSetup" || control == "LabelStatusSetup") return setTSPartition();
    if (control == "ImageStatusLockUnlock" || control == "LabelStatusLockUnlock") return LabelStatusLockUnlockClick();
    if (control == "ImageLogin" || control == "LabelLogin") return LabelLoginClick();
    if (control == "Label1ForgetPassword") return Label1ForgetPasswordClick();
    if (control == "PMExit") return PMExitClick();
    if (pages_ == nullptr) return;
    if (control == "ImageChangePassword" || control == "LabelChangePassword") return pages_->LabelChangePasswordClick();
    pages_->controlClicked(control);
}

bool TFm_Main::hoverAllowed(std::string_view label) const {
    // Edit5PasswordKeyUp sets this tag together with the hover picture once a password is typed.
    // Leaving the button with the mouse then changes nothing and it stays lit; a key that empties
    // the field clears the tag.
    if (label == "LabelLogin") return view_.tag("ImageLogin") != kLoginFrozenTag;
    if (label == "LabelFormat") return true;
    if (label == "LabelSetup") return false;
    return view_.isEnabled(label);
}

// Accepts the picture's or the label's name but paints the picture. Enter and leave pass the same
// gate, so a button disabled while under the mouse keeps its hover picture until other code, such
// as resetStatusButtons, sets it back.
void TFm_Main::setButtonPicture(std::string_view control, bool hover) {
    const HoverButton* button = findHoverButton(control);
    if (button == nullptr || !hoverAllowed(button->label)) return;
    const std::string_view normal = button->wide ? picture::WideButtonNormal : picture::ButtonNormal;
    const std::string_view under = button->wide ? picture::WideButtonHover : picture::ButtonHover;
    view_.setPicture(button->image, hover ? under : normal);
}

void TFm_Main::mouseEnter(std::string_view control) { setButtonPicture(control, true); }

void TFm_Main::mouseLeave(std::string_view control) { setButtonPicture(control, false); }

}  // namespace qv
