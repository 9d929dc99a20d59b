#pragma once
// The window logic's services for tests: a shell that does nothing, one that
// records, a dialog host that runs the progress dialogs on the test's clock
// and records what they showed, and the AppServices bundle over a test's
// drives, clock, configuration, texts and password encoder.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppServices.h"
#include "app/TFm_Main.h"
#include "frontend/ProgressDialog.h"

namespace qv::testing {

using NullShell = NoShell;

class RecordingShell final : public Shell {
public:
    void addTrayIcon(const std::string& tip) override { events.push_back("add-icon:" + tip); }
    void removeTrayIcon() override { events.push_back("remove-icon"); }
    void showWindow() override { events.push_back("show"); }
    void hideWindow() override { events.push_back("hide"); }
    void bringToFront() override { events.push_back("front"); }
    std::optional<ScreenPoint> cursorPosition() const override { return cursor; }
    void openTrayMenu(ScreenPoint at, const std::string& item) override {
        events.push_back("menu:" + item + "@" + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    void requestClose() override {
        events.push_back("close-request");
        if (window != nullptr) closed = window->closeWindow();
    }
    void terminate() override { events.push_back("terminate"); }

    std::vector<std::string> events;
    std::optional<ScreenPoint> cursor;
    TFm_Main* window = nullptr;
    bool closed = false;
};

// The dialog's controls as the run left them, and what it did to them in order.
struct DialogRecord {
    std::string form;
    std::string heading;
    std::vector<int> progress;  // the job's progress, in steps of kProgressSteps, in order
    int eventsProcessed = 0;
    int offsetLeft = 0;
    int offsetTop = 0;
    ModalResult result = ModalResult::None;
};

// Runs the progress dialogs on the clock and records what they showed.
class RecordingDialogHost final : public DialogHost {
public:
    explicit RecordingDialogHost(Clock& clock) : clock_(clock) {}
    std::unique_ptr<DialogView> createDialogView(std::string_view formName) override;
    ModalResult showModal(ProgressDialog& dialog) override;
    std::deque<DialogRecord> dialogs;  // stable while a view refers to its record

private:
    Clock& clock_;
};

// The services a test hands in beyond the ones every window logic needs; absent when null.
struct OptionalServices {
    Clipboard* clipboard = nullptr;
    DeviceEjector* ejector = nullptr;
    format::ProgramFileSource* programFile = nullptr;
    format::ProgramFileSource* configFile = nullptr;
    ProgramFileInstaller* installer = nullptr;
    DriveLocks* driveLocks = nullptr;
    LoginAttempts* loginAttempts = nullptr;
};

// AppServices over a test's drives (their opener and scanner), clock,
// configuration, texts, password encoder, shell and dialog host, with the
// optional services given; a test may still set any of those afterwards
// (services.driveLocks = &locks).
struct TestServices : AppServices {
    TestServices(DeviceOpener& opener, DriveScanner& scanner, Clock& clock, const Config& config,
                 const TextTable& texts, const PasswordEncoder& encoder, Shell& shell, DialogHost& dialogs,
                 OptionalServices optional = {});
};

}  // namespace qv::testing
