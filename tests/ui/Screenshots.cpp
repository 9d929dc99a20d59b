// Renders every page of the main window and both progress dialogs in each of
// the four languages to PNG files:
//   ui_screenshots OUTPUT_FOLDER
// The window runs offscreen on an emulated drive whose areas are divided and
// whose password is set, a fresh one for each language.
#include <cstdio>
#include <filesystem>

#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include "app/TFm_Main.h"
#include "lang/Languages.h"
#include "tests/ui/UiHarness.h"
#include "ui/ProgressDialogWindow.h"

namespace {

using qv::ui::testing::UiHarness;

constexpr std::array<const char*, 4> kLanguageNames{"en", "zh-tw", "zh-cn", "ja"};

bool save(QWidget& widget, const std::filesystem::path& path) {
    widget.repaint();
    const bool ok = widget.grab().save(QString::fromStdString(path.string()), "PNG");
    if (!ok) std::fprintf(stderr, "ui_screenshots: cannot write %s\n", path.c_str());
    return ok;
}

// One language's pictures on a drive of its own: the pages as the user finds
// them, Login and Change Password typed into, both dialogs as their job ends
// (the bar full), and in English the Lock button focused from the keyboard.
bool shootLanguage(std::size_t item, const std::filesystem::path& out) {
    using qv::Control;
    UiHarness ui;
    qv::emu::CreateOptions drive;
    drive.sizeBytes = 4ull << 30;
    ui.drives.plug("drive1", drive);
    ui.drives.setUp("drive1", 3'932'160, "Quenvault21", false);
    ui.start();
    const std::string lang = kLanguageNames[item];
    ui.window().selectLanguageItem(static_cast<int>(item));
    ui.program().languageChanged(static_cast<int>(item));
    ui.logic().setTSStatus();
    ui.settle();
    bool ok = save(ui.window(), out / ("status-" + lang + ".png"));
    if (item == 0) {
        ui.window().activateWindow();
        (void)QTest::qWaitForWindowActive(&ui.window());
        ui.window().control(Control::LabelStatusLockUnlock)->setFocus(Qt::TabFocusReason);
        ui.settle();
        ok = save(ui.window(), out / "focus-en.png") && ok;
        ui.window().control(Control::CBDevice)->setFocus(Qt::OtherFocusReason);
        ui.settle();
    }
    ui.click(Control::LabelMenu2);
    ok = save(ui.window(), out / ("setup-" + lang + ".png")) && ok;
    ui.click(Control::LabelMenu3);
    ok = save(ui.window(), out / ("format-" + lang + ".png")) && ok;
    ui.click(Control::LabelMenu4);
    ok = save(ui.window(), out / ("about-" + lang + ".png")) && ok;
    ui.click(Control::LabelMenu1);
    ui.click(Control::LabelStatusLockUnlock);
    ui.type(Control::Edit5Password, "secret");
    ok = save(ui.window(), out / ("login-" + lang + ".png")) && ok;
    static_cast<QLineEdit*>(ui.window().control(Control::Edit5Password))->clear();
    ui.type(Control::Edit5Password, "Quenvault21", true);
    ui.click(Control::LabelChangePassword);
    ui.type(Control::Edit3OldPassword, "Quenvault21");
    ui.type(Control::Edit3NewPassword, "Fresh2026");
    ok = save(ui.window(), out / ("password-" + lang + ".png")) && ok;

    ui.program().dialogs().onJobDone([&](qv::ui::ProgressDialogWindow& dialog) {
        const bool format = dialog.windowTitle().startsWith(QStringLiteral("Format"));
        ok = save(dialog, out / ((format ? "dialog-format-" : "dialog-setup-") + lang + ".png")) && ok;
    });
    ui.click(Control::LabelMenu3);
    ui.click(Control::LabelFormat);
    ui.click(Control::LabelMenu2);
    ui.logic().dragOver(Control::IMG2ResizeS1, 160);
    ui.click(Control::LabelSetup);
    ui.program().dialogs().onJobDone({});
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    bool ok = true;
    for (std::size_t item = 0; item < kLanguageNames.size(); ++item) ok = shootLanguage(item, out) && ok;
    return ok ? 0 : 1;
}
