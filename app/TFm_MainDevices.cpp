// The device list of the main window: rebuilding it, hot-plug, the tray icon,
// and loading the selected drive when the device box changes.
#include <array>

#include "app/ChangePasswordPage.h"
#include "app/FormatDiskPage.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "device/VendorCommands.h"
#include "operations/DriveList.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/Selection.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"

namespace qv {

namespace {
constexpr int kTrayMenuOffsetX = 3;
}  // namespace

TFm_Main::TFm_Main(const AppServices& services, MainView& view, Prompter& prompter)
    : services_(services),
      view_(view),
      prompter_(prompter),
      timerDeviceChange_(services.clock, kDeviceChangeDelayMs),
      areaOpener_(services.mounter, services.folderOpener, services.settings),
      setupPage_(std::make_unique<SetupAreaPage>(*this, prompter)),
      formatPage_(std::make_unique<FormatDiskPage>(*this, prompter)),
      passwordPage_(std::make_unique<ChangePasswordPage>(*this, *setupPage_)) {}

TFm_Main::~TFm_Main() = default;

DriveRecord* TFm_Main::selectedDrive() {
    if (view_.deviceCount() <= 0) return nullptr;
    const std::optional<std::size_t> slot = drives_.slotOfItem(view_.selectedDevice());
    if (!slot || drives_[*slot].device.DiskInterfacePath.empty()) return nullptr;
    return &drives_[*slot];
}

void TFm_Main::disableSetupAndFormatMenus() {
    view_.setEnabled(Control::LabelMenu2, false);
    view_.setEnabled(Control::LabelMenu3, false);
}

void TFm_Main::USBDeviceChange() {
    std::string remembered;
    if (const DriveRecord* drive = selectedDrive()) remembered = drive->device.DriveName;

    // A refresh waits for no drive: while another program holds one, the list
    // stays as it is and the device timer looks again. The drive shown stays
    // held from the scan to its read-out.
    const DriveLocks::RefreshScope refresh(services_.driveLocks);
    const DriveSessionLock shown(services_.driveLocks, LockTarget::Volume, remembered);
    if (shown.inUse()) return driveInUse();
    const Outcome<DriveList> listed = listDrives(services_, drives_);
    if (!listed) return driveInUse();
    view_.clearDevices();
    currentShowName_.clear();

    int toSelect = -1;
    for (std::size_t item = 0; item < listed->drives.size(); ++item) {
        const ListedDrive& drive = listed->drives[item];
        view_.addDevice(drive.label);
        if (drives_[drive.slot].device.DriveName == remembered) toSelect = static_cast<int>(item);
    }
    if (view_.deviceCount() > 0) view_.selectDevice(toSelect >= 0 ? toSelect : 0);
    CBDeviceChange();
}

void TFm_Main::OnDeviceChange(DeviceChange change) {
    switch (change) {
        case DeviceChange::VolumeArrived: timerDeviceChange_.enable(); break;
        case DeviceChange::VolumeRemoved: USBDeviceChange(); break;
        case DeviceChange::Other: break;
    }
}

void TFm_Main::TimerDeviceChangeTimer() {
    timerDeviceChange_.disable();
    USBDeviceChange();
}

void TFm_Main::pollTimers() {
    if (timerDeviceChange_.expired()) TimerDeviceChangeTimer();
}

void TFm_Main::addTrayIcon() { services_.shell.addTrayIcon(text(msg::KLVUI01)); }

void TFm_Main::removeTrayIcon() {
    services_.shell.removeTrayIcon();
    services_.shell.showWindow();
}

void TFm_Main::OnTrayIcon(TrayClick click) {
    Shell& shell = services_.shell;
    if (click == TrayClick::LeftDoubleClick) {
        shell.showWindow();
        shell.bringToFront();
    } else if (click == TrayClick::RightButtonUp) {
        const std::optional<ScreenPoint> at = shell.cursorPosition();
        if (!at) return;
        shell.bringToFront();
        shell.openTrayMenu(ScreenPoint{at->x + kTrayMenuOffsetX, at->y}, kLockAndExitCaption);
    }
}

void TFm_Main::CBDeviceChange() {
    if (view_.deviceCount() <= 0) {
        currentShowName_.clear();
        disableSetupAndFormatMenus();
        setTSStatus();
        return;
    }
    DriveRecord* drive = selectedDrive();
    if (drive == nullptr) {
        disableSetupAndFormatMenus();
        currentShowName_.clear();
        setTSStatus();
        return;
    }
    const std::string shown = view_.selectedDeviceText();
    if (shown == currentShowName_) return;  // that drive is loaded already
    currentShowName_ = shown;
    loadSelectedDrive(*drive);
}

// The device-selection read-out: one session that reads the area map, the
// security block and the Protected Area's state into the slot's records.
void TFm_Main::loadSelectedDrive(DriveRecord& drive) {
    const Outcome<Done> read = readDrive(services_, drive);
    if (read.failedWith(Failure::DriveInUse)) {
        currentShowName_.clear();  // read when it is selected or refreshed again
        disableSetupAndFormatMenus();
        driveInUse();
        showStatusPage(false);
        return;
    }
    if (!read) {
        setTSStatus();
        disableSetupAndFormatMenus();
        return;
    }
    if (!drive.readout.answered) currentShowName_.clear();  // read again when it is selected or refreshed again
    view_.setEnabled(Control::LabelMenu2, true);
    view_.setEnabled(Control::LabelMenu3, true);
    setTSStatus();
}

}  // namespace qv
