// The Status and About pages, the tab strip, page entries, clicks and hover pictures.
#include <array>

#include "app/ChangePasswordPage.h"
#include "app/FormatDiskPage.h"
#include "app/Pictures.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "device/VendorCommands.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/Status.h"
#include "operations/StatusSizes.h"

namespace qv {

namespace {

// One tab as two controls of which showTabStrip shows exactly one: highlighted when page is
// current, normal otherwise.
struct TabPair {
    Control normal;
    Control highlighted;
    Page page;
};
// Page::Login has no row, so showTabStrip must map it to Page::Status first. A page without a row
// would leave each tab in its normal form.
constexpr std::array<TabPair, 4> kTabs{{{Control::TS10, Control::TS11, Page::Status},
                                        {Control::TS20, Control::TS21, Page::Setup},
                                        {Control::TS30, Control::TS31, Page::Format},
                                        {Control::TS40, Control::TS41, Page::About}}};

}  // namespace

// Suits messages whose text is a single key. Texts put together at run time, as in
// deviceErrorText, go to the prompter directly under the same caption.
Answer TFm_Main::showMessage(MessageKey key, Buttons buttons) {
    return prompter_.ask(text(key), text(msg::KLVUI01), buttons);
}

// setTSLogin takes the flag from saveWasInterrupted, LabelLoginClick from the failure. When it is
// set, the second text follows after a blank line in the same dialog, so the user answers once.
void TFm_Main::showAttemptsExhausted(bool newPasswordMayBeInForce) {
    std::string told = text(msg::KLVS26);
    if (newPasswordMayBeInForce) told += "\n\n" + text(msg::KLVS52);
    prompter_.ask(told, text(msg::KLVUI01), Buttons::Ok);
}

// Puts the drive into the caption, so the user sees which one the question is about before
// agreeing. Callers must go on only for Answer::Ok.
Answer TFm_Main::confirmOnDrive(MessageKey key, const DriveRecord& drive) {
    std::string label = view_.selectedDeviceText();
    while (!label.empty() && label.back() == ' ') label.pop_back();
    // A label "E: Disk  " is trimmed first, giving "E: Disk, " and then the size, with no gap
    // before the comma.
    const std::string caption = text(msg::KLVUI01) + " - " + label + ", " + megabytesText(drive.areaMap.type5.start);
    return prompter_.ask(text(key), caption, Buttons::OkCancel);
}

// The qv:: is needed because this member hides the free function of the same name.
bool TFm_Main::driveGone(const DeviceEntry& device) const { return qv::driveGone(services_, device); }

// Without a DriveFailure at hand only the general text can be shown, and lastDeviceFailure_ stays
// as it was. The result tells the caller whether the drive is gone.
bool TFm_Main::tellDeviceFailure(const DeviceEntry& device) {
    const bool gone = driveGone(device);
    showMessage(gone ? msg::KLVUI0R : msg::KLVS31);
    return gone;
}

bool TFm_Main::tellDeviceFailure(const DeviceEntry& device, const DriveFailure& failure) {
    // Kept before the drive is looked for, so the failure is recorded even when the user is only
    // told that the drive is gone.
    lastDeviceFailure_ = failure;
    const bool gone = driveGone(device);
    if (gone) {
        showMessage(msg::KLVUI0R);
    } else {
        tellDeviceError(failure);
    }
    return gone;
}

namespace {

// A label and its value: a space after an ASCII colon, none after a full-width one.
std::string labelled(const std::string& label, const std::string& value) {
    // Only the last byte is compared. A full-width colon in UTF-8 does not end in the ASCII
    // colon's byte, so it gets no space; an empty label yields the value alone.
    return label + (!label.empty() && label.back() == ':' ? " " : "") + value;
}

// What the drive or the system answered, in the codes the standards give (no words to translate).
std::string answerCodes(const DeviceFault& fault) {
    // An empty result means there is no answer worth a line, and deviceErrorText then leaves that
    // line out.
    switch (fault.category) {
        case ResultCategory::Good: return "";
        case ResultCategory::Status: return "SCSI status " + hexByte(fault.scsiStatus);
        case ResultCategory::CheckCondition:
            return "SK " + hexByte(fault.senseKey) + " ASC " + hexByte(fault.asc) + " ASCQ " + hexByte(fault.ascq);
        case ResultCategory::Transport: return "SCSI transport";
        case ResultCategory::OsError: return "OS error " + std::to_string(fault.osError);
    }
    // Reached only when category holds a value that none of the cases names.
    return "";
}

}  // namespace

// Builds the message line by line. A check condition while the area table was written gives
// KLVS31, then the command, the sense codes and the part; a failure with neither a fault nor a
// written part gives KLVS31 alone.
std::string TFm_Main::deviceErrorText(const DriveFailure& failure) const {
    std::string told = text(msg::KLVS31);
    if (failure.fault) {
        const DeviceFault& fault = *failure.fault;
        const std::string command = commandCode(fault);
        told += "\n" + labelled(text(msg::KLVS53), command);
        if (const std::string answer = answerCodes(fault); !answer.empty()) {
            told += "\n" + labelled(text(msg::KLVS54), answer);
        }
    } else if (failure.written != WrittenPart::None) {
        // With no fault there is no command or answer to quote, so this line takes their place,
        // but only when a part is named below.
        told += "\n" + text(msg::KLVS56);
    }
    // Stays empty for WrittenPart::None, which drops the KLVS55 line.
    std::string part;
    switch (failure.written) {
        case WrittenPart::AreaTable: part = text(msg::KLVS57); break;
        case WrittenPart::AreaLayout: part = text(msg::KLVS58); break;
        case WrittenPart::ProtectedArea: part = text(msg::KLVS05); break;
        case WrittenPart::FreeArea: part = text(msg::KLVS02); break;
        case WrittenPart::SecurityBlock: part = text(msg::KLVS59); break;
        case WrittenPart::None: break;
    }
    if (!part.empty()) told += "\n" + labelled(text(msg::KLVS55), part);
    return told;
}

void TFm_Main::tellDeviceError(const DriveFailure& failure) {
    lastDeviceFailure_ = failure;
    prompter_.ask(deviceErrorText(failure), text(msg::KLVUI01), Buttons::Ok);
}

void TFm_Main::driveInUse() {
    // A refresh must not stop at a dialog: USBDeviceChange, PrepareForSleep and QueryendSession
    // hold a RefreshScope. The timer is started instead, and when it expires pollTimers leads back
    // to USBDeviceChange for another try.
    if (services_.driveLocks != nullptr && services_.driveLocks->refreshing()) {
        timerDeviceChange_.enable();  // running already: it keeps its time
        return;
    }
    showMessage(msg::KLVS46);
}

void TFm_Main::showTabStrip(Page page) {
    // The Login page belongs to the Status page it is opened from: the Status tab stays lit, and a click on it
    // leads back.
    const Page tabPage = page == Page::Login ? Page::Status : page;
    for (const TabPair& tab : kTabs) {
        const bool current = tab.page == tabPage;
        view_.setVisible(tab.normal, !current);
        view_.setVisible(tab.highlighted, current);
    }
}

// The Status page's own check: like selectedDrive, but the slot needs a volume name.
DriveRecord* TFm_Main::statusDrive() {
    if (view_.deviceCount() <= 0) return nullptr;
    // List positions and slots can differ, so the selection must go through slotOfItem. The
    // pointer returned refers into drives_, not to a copy.
    const std::optional<std::size_t> slot = drives_.slotOfItem(view_.selectedDevice());
    if (!slot || drives_[*slot].device.DriveName.empty()) return nullptr;
    return &drives_[*slot];
}

// Brings the buttons and state pictures to their look without a drive. drawStatus mostly switches
// things on and relies on this having run; otherwise the previous drive's buttons would stay
// enabled.
void TFm_Main::resetStatusButtons() {
    for (const Control image :
         {Control::ImageStatusSetup, Control::ImageChangePassword, Control::ImageStatusLockUnlock}) {
        view_.setPicture(image, Picture::ButtonNormal);
    }
    view_.setEnabled(Control::LabelStatusSetup, false);
    view_.setEnabled(Control::LabelChangePassword, false);
    view_.setEnabled(Control::LabelStatusLockUnlock, false);
    view_.setTag(Control::LabelStatusLockUnlock, kLockButtonUnlock);
    view_.setCaption(Control::LabelStatusLockUnlock, text(msg::KLVUI0O));
    view_.setVisible(Control::ImageStatusNon, true);
    view_.setVisible(Control::ImageStatusUnlock, false);
    view_.setVisible(Control::ImageStatusLock, false);
}

// The flag has no effect; each call reads the drive.
DriveStatus TFm_Main::setTSStatus(bool /*flag*/) { return showStatusPage(true); }

// With readDrive false a default status is drawn without touching the drive. loadSelectedDrive
// uses this when another program holds the drive, as a read would run into the same hold and
// report it again.
DriveStatus TFm_Main::showStatusPage(bool readDrive) {
    showTabStrip(Page::Status);
    if (view_.currentPage() != Page::Status) view_.showPage(Page::Status);
    // Runs before the status read because its sizes are copied into the status below; drawStatus
    // rewrites the same captions from that status.
    const StatusSizes sizes = TSStatusShow();
    resetStatusButtons();

    DriveRecord* drive = readDrive ? statusDrive() : nullptr;
    DriveStatus status = drive == nullptr ? DriveStatus{} : shownStatusOf(qv::status(services_, *drive));
    if (status.state == StatusState::LockOffered || status.state == StatusState::UnlockOffered ||
        status.state == StatusState::NoProtectedUnit) {
        // The sizes told are those the page drew, from the map as the selection left it.
        status.capacitySectors = sizes.capacitySectors;
        status.protectedSectors = sizes.protectedSectors;
        status.freeSectors = sizes.freeSectors;
    }
    drawStatus(status);
    // Drawn and recorded before any message opens, so the page behind the dialog already matches
    // it.
    shownStatus_ = status;
    if (status.state == StatusState::DriveInUse) driveInUse();
    if (status.state == StatusState::NotAnswering) {
        // loadSelectedDrive enables both menus before it calls setTSStatus, so this has the last
        // word. In the reverse order a drive that does not answer would keep its menus.
        disableSetupAndFormatMenus();
        showMessage(msg::KLVUI0R);
    }
    if (status.state == StatusState::NeedsSetup) showMessage(msg::KLVS51);
    return status;
}

// Works on the state resetStatusButtons leaves. States that return early keep the password and
// lock buttons disabled.
void TFm_Main::drawStatus(const DriveStatus& status) {
    const StatusText lines = statusText(status, services_.texts);
    view_.setCaption(Control::LabelStatusPasswordDesc, lines.passwordLine);
    view_.setCaption(Control::LabelStatusPrivateZoneDesc, lines.areaLine);
    view_.setCaption(Control::Label0TotalSize, lines.capacityLine);
    view_.setCaption(Control::Label0PrivateSize, lines.protectedSize);
    view_.setCaption(Control::Label0PublicSize, lines.freeSize);
    switch (status.state) {
        case StatusState::NoDrive:
        case StatusState::DriveInUse:
        case StatusState::NotAnswering: view_.setWidth(Control::IMGS0USB1, 0); return;
        case StatusState::NeedsSetup:
            // Setup is the one step offered here, and the size picture is hidden because the
            // layout cannot be relied on.
            view_.setWidth(Control::IMGS0USB1, 0);
            view_.setEnabled(Control::LabelStatusSetup, true);
            return;
        // The picture keeps the width TSStatusShow gave it, since the sizes are still shown in
        // this state.
        case StatusState::NoProtectedUnit: view_.setEnabled(Control::LabelStatusSetup, true); return;
        case StatusState::LockOffered:
        case StatusState::UnlockOffered: break;
    }
    const bool lockOffered = status.state == StatusState::LockOffered;
    view_.setEnabled(Control::LabelStatusSetup, true);
    view_.setVisible(Control::ImageStatusNon, false);
    view_.setEnabled(Control::LabelChangePassword, true);
    view_.setEnabled(Control::LabelStatusLockUnlock, true);
    // The picture tells the present state while the button offers the opposite step: LockOffered
    // shows ImageStatusUnlock and sets kLockButtonLock. The click itself is decided by areaState
    // in LabelStatusLockUnlockClick, not by this tag.
    view_.setVisible(lockOffered ? Control::ImageStatusUnlock : Control::ImageStatusLock, true);
    view_.setCaption(Control::LabelStatusLockUnlock, text(lockOffered ? msg::KLVUI0O : msg::KLVUI0P));
    view_.setTag(Control::LabelStatusLockUnlock, lockOffered ? kLockButtonLock : kLockButtonUnlock);
}

// Hands out copies of values already in memory, without reading the drive, so they are as old as
// the last read-out.
std::optional<SelectedDriveFacts> TFm_Main::selectedDriveFacts() {
    const DriveRecord* drive = selectedDrive();
    if (drive == nullptr) return std::nullopt;
    const SecurityRecord& record = drive->security;
    // Filled by position. The first three values are booleans, so a changed field order would
    // still compile and swap their meaning.
    return SelectedDriveFacts{!drive->device.SecuredDriveName.empty(), record.passwordLength != 0,
                              record.areaState != 0, drive->areaMap.type5.start};
}

StatusSizes TFm_Main::TSStatusShow() {
    // Written first so that both early returns below leave "not available" on the page instead of
    // the previous drive's sizes.
    view_.setCaption(Control::Label0TotalSize, text(msg::KLVUI07) + kNotAvailable);
    view_.setCaption(Control::Label0PrivateSize, kNotAvailable);
    view_.setCaption(Control::Label0PublicSize, kNotAvailable);
    const DriveRecord* drive = selectedDrive();
    if (drive == nullptr) return {};
    const AreaMap& map = drive->areaMap;
    // A zero start means the map holds no usable sizes; the caller then gets an empty StatusSizes.
    if (map.type5.start == 0) return {};
    const StatusSizes sizes = computeStatusSizes(map.type5.start, map.type3.start, map.type3.size);
    // Without a computed width the picture keeps its present one.
    if (sizes.pictureWidth) view_.setWidth(Control::IMGS0USB1, *sizes.pictureWidth);
    view_.setCaption(Control::Label0TotalSize, text(msg::KLVUI07) + sizeText(sizes.capacitySectors));
    view_.setCaption(Control::Label0PrivateSize, sizeText(sizes.protectedSectors));
    view_.setCaption(Control::Label0PublicSize, sizeText(sizes.freeSectors));
    return sizes;
}

void TFm_Main::setTSAbout(bool guarded) {
    if (guarded) {
        const DriveRecord* drive = selectedDrive();
        if (drive == nullptr) return;
        const SecurityRecord& record = drive->security;
        // A drive passes only with a secured volume name, a password and a nonzero areaState, the
        // same three facts selectedDriveFacts reports. Otherwise the current page stays, with no
        // message.
        if (drive->device.SecuredDriveName.empty() || record.passwordLength == 0 || record.areaState == 0) return;
    }
    showTabStrip(Page::About);
    view_.showPage(Page::About);
}

PageEntry TFm_Main::setTSPartition(bool refresh) { return setupPage_->setTSPartition(refresh); }

PageEntry TFm_Main::setTSFormat(bool refresh) { return formatPage_->setTSFormat(refresh); }

// LabelStatusLockUnlockClick passes false for both flags when the drive has no password yet, so
// that one is set before any lock.
PageEntry TFm_Main::setTSChangePassword(bool refresh, bool changeMode) {
    return passwordPage_->setTSChangePassword(refresh, changeMode);
}

}  // namespace qv
