// The desktop window's logic and quenvault-cli runs on the same emulated
// drive and the same runtime folder: their failed password attempts add up
// to the one limit of three, until the drive is plugged in again.
#include <filesystem>

#include "app/ChangePasswordPage.h"
#include "emulator/Cli.h"
#include "operations/DiscoveryScanner.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "platform/linux/SharedLoginAttempts.h"
#include "tests/app/AppFixture.h"
#include "tests/cli/CliRunner.h"

namespace qv::cli::testing {
namespace {

using qv::testing::RecordingDialogHost;
using qv::testing::RecordingShell;
using qv::testing::RecordingView;
using qv::testing::ScriptedPrompter;
using qv::testing::TestServices;

class SharedAttempts : public CliEndToEnd {
protected:
    void SetUp() override {
        plug("drive1");
        prepare("drive1", "Secret1");
        ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
    }

    // The window as it stands after a device-list rebuild (its own count is
    // then zero), with the drive selected.
    void rebuildWindow() {
        window.USBDeviceChange();
        ASSERT_NE(window.selectedDrive(), nullptr);
        prompter.asked.clear();
    }

    LoginOutcome windowLogin(const std::string& password) {
        rebuildWindow();
        if (window.LabelStatusLockUnlockClick() != LockOutcome::LoginShown) return LoginOutcome::DeviceError;
        view.setCaption(Control::Edit5Password, password);
        return window.LabelLoginClick();
    }

    int cliUnlock(const std::string& password) { return cli({"unlock", "--password-file", "-"}, password + "\n").code; }

    std::uint8_t lockState() {
        std::string error;
        auto drive = qv::emu::ImageDrive::open(image("drive1"), config_, &error);
        return drive ? drive->snapshot().value().lockState : 0xFF;
    }

    VirtualClock clock;
    EmulatorPlatform platform{drives().string(), config_};
    DiscoveryScanner scanner{platform.tree(), platform.opener(), clock, config_, false, nullptr};
    EmulatorDeviceTree& tree = platform.emulatedTree();
    SharedLoginAttempts attempts{(runtime() / "quenvault").string(),
                                 [this](std::string_view name) { return tree.plugKey(name); }};
    LanguageTable table;
    LanguageTexts texts{table};
    CodePagePasswordEncoder encoder{"CP1252"};
    RecordingShell shell;
    RecordingView view;
    ScriptedPrompter prompter;
    RecordingDialogHost host{clock};
    TestServices services{platform.opener(),           scanner, clock, config_, texts, encoder, shell, host,
                          {.loginAttempts = &attempts}};
    TFm_Main window{services, view, prompter};
};

TEST_F(SharedAttempts, WindowAndCommandLineAddUpUntilTheDriveIsPluggedInAgain) {
    EXPECT_EQ(windowLogin("nope-1"), LoginOutcome::WrongPassword);
    EXPECT_EQ(cliUnlock("nope-2"), 4);

    // The Change Password page's old password counts toward the same three.
    rebuildWindow();
    ChangePasswordPage& page = window.passwordPage();
    ASSERT_EQ(page.setTSChangePassword(true, true), PageEntry::Shown);
    view.type(Control::Edit3OldPassword, "nope-3");
    view.type(Control::Edit3NewPassword, "Brand-new");
    view.type(Control::Edit3ConfirmPassword, "Brand-new");
    view.type(Control::Edit3Hint, "h");
    EXPECT_EQ(page.LabelSetPasswordClick(), PasswordOutcome::AttemptsExhausted);

    // The right password no longer helps, in either program, however often each starts.
    const CliResult refused = cli({"unlock", "--password-file", "-"}, "Secret1\n");
    EXPECT_EQ(refused.code, 5) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("wrong 3 times"), std::string::npos) << refused.err;
    EXPECT_EQ(cli({"passwd", "--password-file", "-", "--new-password-file", file("n", "Fresh22\n"), "--hint", "h"},
                  "Secret1\n")
                  .code,
              5);
    rebuildWindow();
    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::AttemptsExhausted);
    EXPECT_EQ(lockState(), 0) << "nothing opened the area";

    // Unplugged and plugged in again: a new plug instance starts at zero.
    emu({"replug", image("drive1")});
    EXPECT_EQ(windowLogin("nope-4"), LoginOutcome::WrongPassword);
    EXPECT_EQ(cliUnlock("Secret1"), 0);
    EXPECT_EQ(lockState(), 3);
}

TEST_F(SharedAttempts, AnOpeningStartsTheCountAgainForEveryProgram) {
    EXPECT_EQ(cliUnlock("nope-1"), 4);
    EXPECT_EQ(cliUnlock("nope-2"), 4);
    EXPECT_EQ(windowLogin("Secret1"), LoginOutcome::Unlocked);
    ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
    EXPECT_EQ(cliUnlock("nope-3"), 4);
    EXPECT_EQ(windowLogin("nope-4"), LoginOutcome::WrongPassword);
    EXPECT_EQ(cliUnlock("nope-5"), 5) << "the third failure since the opening";
}

}  // namespace
}  // namespace qv::cli::testing
