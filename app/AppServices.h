#pragma once
// Everything the window logic and the workflows reach outside themselves,
// handed in as one bundle (no global singletons). The desktop program, the
// command line and the tests each fill it with their own implementations.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "format/ProgramFile.h"
#include "frontend/ProgressDialog.h"
#include "lang/MessageKey.h"
#include "operations/DriveServices.h"
#include "platform/Clock.h"
#include "platform/Eject.h"
#include "platform/FolderOpener.h"
#include "platform/LoginAttempts.h"
#include "platform/PassThrough.h"
#include "platform/Settings.h"
#include "platform/VolumeMounter.h"
#include "util/Config.h"

namespace qv {

// Keyed texts of the current language (msg::KLVUI01, msg::KLVS31, ...), UTF-8.
class TextTable {
public:
    virtual ~TextTable() = default;
    virtual std::string text(MessageKey key) const = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The window as a whole, the notification-area icon and the end of the program.
class Shell {
public:
    virtual ~Shell() = default;
    virtual void addTrayIcon(const std::string& tip) = 0;
    virtual void removeTrayIcon() = 0;
    virtual void showWindow() = 0;  // shows the application and the main window
    virtual void hideWindow() = 0;  // hides both; the icon stays
    virtual void bringToFront() = 0;
    virtual std::optional<ScreenPoint> cursorPosition() const = 0;
    // Opens the icon's menu, whose single item runs TFm_Main::PMExitClick.
    virtual void openTrayMenu(ScreenPoint at, const std::string& itemCaption) = 0;
    // Asks the main window to close; the front end then runs TFm_Main::closeWindow.
    virtual void requestClose() = 0;
    // Ends the program at once (session end).
    virtual void terminate() = 0;
};

// A program without a window, a notification icon or a session of its own to
// end (the command line, and tests that do not look at the shell).
class NoShell final : public Shell {
public:
    void addTrayIcon(const std::string&) override {}
    void removeTrayIcon() override {}
    void showWindow() override {}
    void hideWindow() override {}
    void bringToFront() override {}
    std::optional<ScreenPoint> cursorPosition() const override { return std::nullopt; }
    void openTrayMenu(ScreenPoint, const std::string&) override {}
    void requestClose() override {}
    void terminate() override {}
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
};

struct AppServices {
    DeviceOpener& opener;
    DriveScanner& scanner;
    Clock& clock;
    const Config& config;
    const TextTable& texts;
    const PasswordEncoder& passwordEncoder;
    Shell& shell;
    DialogHost& dialogs;                               // the two progress dialogs
    Clipboard* clipboard = nullptr;                    // emptied by the password page; may be absent
    DeviceEjector* ejector = nullptr;                  // none: no eject request after a setup
    format::ProgramFileSource* programFile = nullptr;  // placed by the setup run; none when null
    format::ProgramFileSource* configFile = nullptr;   // placed beside it as quenvault.conf; none when null
    ProgramFileInstaller* installer = nullptr;         // used by the format run; none when null
    // A Free Area left without the program file is told at the end of the
    // setup's or format's closing message (a window: one box, not a second);
    // false: as a message of its own after it (the command line's warning).
    bool programFileNoteOnCompletion = false;
    std::int32_t utcOffsetSeconds = 0;  // local zone for the file systems' time stamps
    DriveLocks* driveLocks = nullptr;   // the drive session locks (operations/DriveLocks.h); none: nothing is locked
    // The failed password attempts every program of the user shares; none: this program counts on its own.
    LoginAttempts* loginAttempts = nullptr;
    // Mounting the opened Protected Area for the user and showing its folder
    // (the Login page's choice); none: the window mounts nothing itself.
    VolumeMounter* mounter = nullptr;
    FolderOpener* folderOpener = nullptr;
    // The user's settings: the window's choices, and the mark of an interrupted
    // password save; none: nothing is kept beyond this run.
    SettingsStore* settings = nullptr;

    DriveAccess driveAccess() const { return {opener, clock, config}; }
    // The part the drive operations use.
    operator DriveServices() const {
        return {opener,           scanner,     clock,         config,    passwordEncoder,
                ejector,          programFile, configFile,    installer, programFileNoteOnCompletion,
                utcOffsetSeconds, driveLocks,  loginAttempts, settings};
    }
};

}  // namespace qv
