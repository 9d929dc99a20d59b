// Renders every page of the main window and both progress dialogs in each of
// the four languages to PNG files:
//   ui_screenshots OUTPUT_FOLDER
// The window runs offscreen on an emulated drive whose areas are divided and
// whose password is set.
#include <cstdio>
#include <filesystem>

#include <QPixmap>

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

bool dialog(UiHarness& ui, const char* caption, const std::string& heading, int progress,
            const std::filesystem::path& path) {
    qv::ui::ProgressDialogWindow window(&ui.window(), caption);
    window.setWindowTitle(caption);
    window.setHeading(heading);
    window.setProgress(static_cast<std::uint32_t>(progress), qv::kProgressSteps);
    window.show();
    ui.settle();
    return save(window, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    UiHarness ui;
    qv::emu::CreateOptions drive;
    drive.sizeBytes = 4ull << 30;
    ui.drives.plug("drive1", drive);
    ui.drives.setUp("drive1", 3'932'160, "Quenvault21", false);
    ui.start();
    bool ok = true;
    for (std::size_t item = 0; item < kLanguageNames.size(); ++item) {
        const std::string lang = kLanguageNames[item];
        ui.window().selectLanguageItem(static_cast<int>(item));
        ui.program().languageChanged(static_cast<int>(item));
        ui.logic().setTSStatus();
        ui.settle();
        ok = save(ui.window(), out / ("status-" + lang + ".png")) && ok;
        ui.logic().setTSLogin(true);
        ui.settle();
        ok = save(ui.window(), out / ("login-" + lang + ".png")) && ok;
        ui.logic().setTSChangePassword(false, true);
        ui.settle();
        ok = save(ui.window(), out / ("password-" + lang + ".png")) && ok;
        ui.logic().controlClicked(qv::Control::LabelMenu2);
        ui.settle();
        ok = save(ui.window(), out / ("setup-" + lang + ".png")) && ok;
        ui.logic().controlClicked(qv::Control::LabelMenu3);
        ui.settle();
        ok = save(ui.window(), out / ("format-" + lang + ".png")) && ok;
        ui.logic().controlClicked(qv::Control::LabelMenu4);
        ui.settle();
        ok = save(ui.window(), out / ("about-" + lang + ".png")) && ok;
        const std::string formatting = ui.logic().text("KLVS24");
        ok = dialog(ui, "Format", formatting, 150, out / ("dialog-format-" + lang + ".png")) && ok;
        ok = dialog(ui, "Setup Partition", formatting, 250, out / ("dialog-setup-" + lang + ".png")) && ok;
    }
    ui.window().selectLanguageItem(0);
    ui.program().languageChanged(0);
    return ok ? 0 : 1;
}
