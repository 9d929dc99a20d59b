#pragma once
// The main window's logic, free of any toolkit. It owns every lasting piece of
// state: the drive table (one record per slot of the device table, and the
// slot map from device-box items to slots) and currentShowName.
// A front end forwards its events to the handlers below (named after the
// controls they belong to) and renders what they set on the MainView.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppServices.h"
#include "app/AreaOpening.h"
#include "app/MainView.h"
#include "app/Outcomes.h"
#include "app/StatusText.h"
#include "app/ViewEvents.h"
#include "app/WindowTexts.h"
#include "areamap/AreaMap.h"
#include "frontend/OneShotTimer.h"
#include "frontend/Prompter.h"
#include "lang/MessageKey.h"
#include "operations/AttemptCount.h"
#include "operations/DriveFailure.h"
#include "operations/DriveTable.h"
#include "operations/StatusSizes.h"
#include "security/SecurityRecord.h"

namespace qv {

class ChangePasswordPage;
class FormatDiskPage;
class SetupAreaPage;

inline constexpr std::uint32_t kDeviceChangeDelayMs = 2000;

inline constexpr int kLoginFrozenTag = 99;  // the Login button keeps its highlighted picture

// Which caption the lock button carries (its tag).
inline constexpr int kLockButtonUnlock = 1;
inline constexpr int kLockButtonLock = 2;

inline constexpr const char* kLockAndExitCaption = "Lock && Exit";

class TFm_Main {
public:
    TFm_Main(const AppServices& services, MainView& view, Prompter& prompter);
    ~TFm_Main();
    TFm_Main(const TFm_Main&) = delete;
    TFm_Main& operator=(const TFm_Main&) = delete;

    // The Setup Area, Format Disk and Change Password pages.
    SetupAreaPage& setupPage() { return *setupPage_; }
    FormatDiskPage& formatPage() { return *formatPage_; }
    ChangePasswordPage& passwordPage() { return *passwordPage_; }

    // --- Device list, hot-plug and tray ---
    void USBDeviceChange();
    // A volume arrival starts TimerDeviceChange (a running one is not restarted); a removal rebuilds at once.
    void OnDeviceChange(DeviceChange change);
    void TimerDeviceChangeTimer();
    // Runs the timer's tick when it is due; the front end calls this from its loop.
    void pollTimers();
    const OneShotTimer& TimerDeviceChange() const { return timerDeviceChange_; }
    void addTrayIcon();
    void removeTrayIcon();
    void OnTrayIcon(TrayClick click);

    // --- Selection, Status and About pages ---
    void CBDeviceChange();
    // Shows the Status page for the selected drive (re-reading its area map) and returns what it shows.
    DriveStatus setTSStatus(bool flag = false);
    // What the Status page showed when it was last drawn.
    const DriveStatus& shownStatus() const { return shownStatus_; }
    // Fills the capacity and size lines and the Protected Area's picture from the in-memory map; returns them.
    StatusSizes TSStatusShow();
    void setTSAbout(bool guarded);
    PageEntry setTSPartition(bool refresh = true);
    PageEntry setTSFormat(bool refresh = true);
    PageEntry setTSChangePassword(bool refresh, bool changeMode);
    // What the language switch rewrites the Status page's lines from (CBLanguageChange, WindowTexts.h);
    // nullopt when no drive is selected.
    std::optional<SelectedDriveFacts> selectedDriveFacts();
    // Shows the tab strip for a page: the highlighted picture of its pair, the
    // normal picture of every other pair (pages without a tab highlight none).
    void showTabStrip(Page page);

    // A click, mouse enter or mouse leave on a named control. A disabled label does not react.
    void controlClicked(Control control);
    void mouseEnter(Control control);
    void mouseLeave(Control control);
    // The events of the edit boxes: a key released, a character typed (false
    // drops it), the focus leaving, a mouse button pressed.
    void editKeyUp(Control control, Key key);
    bool editKeyPress(Control control, char16_t character);
    // An edit box's whole new content, however it arrived; false: the box keeps its old content.
    bool editContentAllowed(Control control, std::string_view utf8);
    void editExit(Control control);
    void editRightClick(Control control);
    // The Setup Area page's knob dragged over target (the track or the knob) at
    // x within it; the mouse moving over the track.
    void dragOver(Control target, int x);
    void mouseMove(Control control, int x);

    // --- Login page ---
    PageEntry setTSLogin(bool reload);
    // Enter in a non-empty box runs the login; nullopt when no login ran.
    std::optional<LoginOutcome> Edit5PasswordKeyUp(Key key);
    LoginOutcome LabelLoginClick();
    LoginOutcome ImageLoginClick() { return LabelLoginClick(); }
    // Shows the stored hint; returns it (nullopt when no drive is selected).
    std::optional<std::string> Label1ForgetPasswordClick();
    // "Open the Protected Area after unlocking": offered where the system
    // mounts areas for the user; LabelLoginClick follows it after an unlock.
    UnlockedAreaOpener& areaOpener() { return areaOpener_; }
    // What the last successful login did about it.
    const AreaOpening& lastAreaOpening() const { return lastAreaOpening_; }

    // --- Lock and unlock from the Status page ---
    LockOutcome LabelStatusLockUnlockClick();
    LockOutcome ImageStatusLockUnlockClick() { return LabelStatusLockUnlockClick(); }

    // --- Exit and session end ---
    void PMExitClick();
    bool FormCloseQuery();  // true: the close may go on
    void FormClose();
    // The front end's close event: FormCloseQuery, then FormClose when allowed. True when the window closed.
    bool closeWindow();
    // Session end: locks every listed drive, asks nothing, and answers true (the session may end).
    bool QueryendSession();
    // Locks every listed drive, whatever its state; nothing is asked, shown or recorded. A drive
    // another program keeps for the whole wait is skipped (DriveLock::InUse), and said to be in use.
    // At a session end (the program closing, the system shutting down or
    // going to sleep) every open Protected Area is flushed and locked, in use
    // or not; otherwise one that is mounted or held open is left open (told).
    LockAllOutcome LockAllListedDrives(LockAllMode mode = LockAllMode::SessionEnd);
    // The system is about to sleep: every listed drive is locked as at a
    // session end, without a question; the program goes on running.
    LockAllOutcome PrepareForSleep();
    // Back from sleep: the drives may have been reset or changed meanwhile,
    // so the list and the selected drive's state are read again.
    void ResumeFromSleep();
    // "Device error!!" once when a drive refused the lock (the window's close tells it after locking).
    void tellRefusedLocks(const LockAllOutcome& outcome);
    bool exitRequested() const { return exitRequested_; }

    // --- State shared with the page workflows ---
    // The selected drive: the box has items, the item index and the mapped
    // slot lie in 0..25 and the slot's DiskInterfacePath is set; nullptr otherwise.
    DriveRecord* selectedDrive();
    DriveTable& drives() { return drives_; }
    const DriveTable& drives() const { return drives_; }
    const std::string& currentShowName() const { return currentShowName_; }
    const AppServices& services() const { return services_; }
    MainView& view() { return view_; }
    // A message box with the text of key, titled with the window caption; OK or OK and Cancel.
    Answer showMessage(MessageKey key, Buttons buttons = Buttons::Ok);
    // The third wrong password (KLVS26); after a password save the drive went
    // away in, followed by the caution that the new password may be in force (KLVS52).
    void showAttemptsExhausted(bool newPasswordMayBeInForce);
    // The question before a destructive run, OK and Cancel, titled with the
    // window caption and the drive it is about: its label in the device box
    // and its capacity ("Dravik Quenvault - Disk (sdb), 3774 MB").
    Answer confirmOnDrive(MessageKey key, const DriveRecord& drive);
    // The drive stayed with another program for the whole wait (operations/DriveLocks.h):
    // a refresh of the device list looks again when the device timer next runs;
    // a user's action is told that the drive is in use (KLVS46).
    void driveInUse();
    // A command of the drive failed: "Device error!!" while its volume still
    // opens, "Device is not connected to PC." once it went away. True when it went away.
    bool tellDeviceFailure(const DeviceEntry& device);
    // The same for a failure an operation gave: "Device error!!" with its detail below (deviceErrorText).
    bool tellDeviceFailure(const DeviceEntry& device, const DriveFailure& failure);
    // "Device error!!" and below it, in the window's language, the command that
    // failed, what the drive or the system answered (or that a write did not
    // read back) and the part a setup or format was writing.
    std::string deviceErrorText(const DriveFailure& failure) const;
    // Tells deviceErrorText(failure) and keeps the failure (lastDeviceFailure).
    void tellDeviceError(const DriveFailure& failure);
    // The last device error told with its detail, for a front end's own report.
    const std::optional<DriveFailure>& lastDeviceFailure() const { return lastDeviceFailure_; }
    // The drive's command volume no longer opens: it was pulled out.
    bool driveGone(const DeviceEntry& device) const;
    std::string text(MessageKey key) const { return services_.texts.text(key); }

private:
    DriveRecord* statusDrive();
    void disableSetupAndFormatMenus();
    void resetStatusButtons();
    void drawStatus(const DriveStatus& status);
    // The Status page; readDrive false shows it without going to the drive (state A's values).
    DriveStatus showStatusPage(bool readDrive);
    void loadSelectedDrive(DriveRecord& drive);
    LockOutcome lockDrive(DriveRecord& drive);
    bool hoverAllowed(Control label) const;
    void setButtonPicture(Control control, bool hover);

    const AppServices& services_;
    MainView& view_;
    Prompter& prompter_;

    DriveTable drives_;
    DriveStatus shownStatus_;
    std::string currentShowName_;
    OneShotTimer timerDeviceChange_;
    bool exitRequested_ = false;
    UnlockedAreaOpener areaOpener_;
    AreaOpening lastAreaOpening_;
    std::unique_ptr<SetupAreaPage> setupPage_;
    std::unique_ptr<FormatDiskPage> formatPage_;
    std::unique_ptr<ChangePasswordPage> passwordPage_;
    std::optional<DriveFailure> lastDeviceFailure_;
};

}  // namespace qv
