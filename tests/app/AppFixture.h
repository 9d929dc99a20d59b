#pragma once
// Test fixture for the main window: a folder of emulated drives, a recording
// view, a scripted prompter, a recording shell and the English texts, with a
// TFm_Main over them on virtual time. The workflow-page tests build on the
// same view, prompter and drive folder.
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppServices.h"
#include "app/LanguageTexts.h"
#include "app/MainView.h"
#include "app/TFm_Main.h"
#include "emulator/ImageDrive.h"
#include "frontend/ProgressDialog.h"
#include "frontend/Prompter.h"
#include "platform/emulator/EmulatedDriveLock.h"
#include "platform/emulator/EmulatedHandle.h"
#include "tests/support/AppServicesFixture.h"

namespace qv::testing {

// Half of the emulated 256 MiB drive, in sectors: a Protected Area of 128 MiB.
inline constexpr std::uint32_t kHalf = 256 * 1024;

// The configuration the tests run with (QUENVAULT_CONFIG).
Config loadTestConfig();

struct ControlState {
    std::string caption;
    bool enabled = true;
    bool visible = true;
    int tag = 0;
    int width = -1;
    int left = -1;
    bool masked = false;
    Colour colour = Colour::Black;
    std::string picture;
};

class RecordingView final : public MainView {
public:
    void setCaption(Control c, const std::string& text) override { at(c).caption = text; }
    void setEnabled(Control c, bool on) override { at(c).enabled = on; }
    void setVisible(Control c, bool on) override { at(c).visible = on; }
    void setTag(Control c, int tag) override { at(c).tag = tag; }
    void setWidth(Control c, int px) override { at(c).width = px; }
    void setColour(Control c, Colour colour) override { at(c).colour = colour; }
    void setPicture(Control c, Picture p) override { at(c).picture = std::string(pictureName(p)); }
    void setFocus(Control c) override { focus = c; }
    void setLeft(Control c, int px) override { at(c).left = px; }
    void setPasswordMask(Control c, bool masked) override { at(c).masked = masked; }
    bool isEnabled(Control c) const override { return get(c).enabled; }
    int tag(Control c) const override { return get(c).tag; }
    std::string text(Control c) const override { return get(c).caption; }
    Page currentPage() const override { return page; }
    void showPage(Page p) override { page = p; }
    void clearDevices() override {
        devices.clear();
        selected = -1;
    }
    void addDevice(const std::string& label) override { devices.push_back(label); }
    int deviceCount() const override { return static_cast<int>(devices.size()); }
    int selectedDevice() const override { return selected; }
    void selectDevice(int index) override { selected = index; }
    std::string selectedDeviceText() const override {
        return selected >= 0 && selected < deviceCount() ? devices[static_cast<std::size_t>(selected)] : "";
    }
    void setWindowCaption(const std::string& text) override { windowCaption = text; }
    void selectLanguageItem(int item) override { languageItem = item; }

    ControlState get(Control c) const {
        auto it = controls.find(c);
        return it == controls.end() ? ControlState{} : it->second;
    }
    // The captions set so far, by control.
    std::map<Control, std::string> captions() const {
        std::map<Control, std::string> out;
        for (const auto& [c, state] : controls) out[c] = state.caption;
        return out;
    }
    // Types text into an edit (the filter is the page's business, not the view's).
    void type(Control c, const std::string& text) { at(c).caption = text; }

    std::map<Control, ControlState> controls;
    std::vector<std::string> devices;
    int selected = -1;
    Page page = Page::Status;
    std::optional<Control> focus;
    std::string windowCaption;
    int languageItem = -1;

private:
    ControlState& at(Control c) { return controls[c]; }
};

struct PromptRecord {
    std::string text;
    std::string caption;
    Buttons buttons;
};

class ScriptedPrompter final : public Prompter {
public:
    Answer ask(const std::string& text, const std::string& caption, Buttons buttons) override {
        asked.push_back({text, caption, buttons});
        if (answers.empty()) return Answer::Ok;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& p : asked) out.push_back(p.text);
        return out;
    }
    std::deque<Answer> answers;  // answered in order; Ok once used up
    std::vector<PromptRecord> asked;
};

// How a drive folder presents its drives. The defaults suit the main-window
// tests; the workflow tests see the drives as the workflow pages expect them.
struct DriveFolderOptions {
    // A locked Protected Area keeps its unit name, and its label in the list;
    // otherwise only an unlocked Protected Area is named.
    bool nameLockedProtectedUnit = true;
    // blockOpen(name) blocks both units of the drive; otherwise only the unit so named.
    bool blockBothUnits = true;
    // commands() gives sector transfers with their area ("read-sectors:5").
    bool sectorAreasInLog = true;
    // setUp also records the new entry in the area table's entry count.
    bool countProtectedEntry = false;
};

// The drives as the workflow pages and the operations see them.
inline constexpr DriveFolderOptions kWorkflowDrives{
    .nameLockedProtectedUnit = false, .blockBothUnits = false, .sectorAreasInLog = false, .countProtectedEntry = true};

// A folder of emulated drives. Drive "sdb" is the image sdb.img; its Free Area
// opens as volume "sdb", its Protected Area (once it has one) as "sdb-s". The
// n-th listed drive has USB parent instance 100 + n.
class EmulatedDriveFolder final : public DriveScanner {
public:
    explicit EmulatedDriveFolder(const Config& config, DriveFolderOptions options = {});
    ~EmulatedDriveFolder() override;

    // Plugs in a factory-fresh drive of the given size.
    void plug(const std::string& name, emu::CreateOptions options = {});
    void plug(const std::string& name, std::uint64_t sizeBytes) {
        emu::CreateOptions options;
        options.sizeBytes = sizeBytes;
        plug(name, options);
    }
    // Divides it into Free and Protected Area (protectedSectors at the top of
    // the user space) and sets a password (none when empty); unlocked leaves
    // the Protected Area open. Clears its command log.
    // The hint (ASCII) is stored with the password.
    void setUp(const std::string& name, std::uint32_t protectedSectors, const std::string& password, bool unlocked,
               const std::string& hint = "hint");
    void unplug(const std::string& name);
    // Plugs an unplugged drive in again as it is: a power-on of its controller
    // (the Protected Area locks, the injected faults are cleared).
    void replug(const std::string& name);
    // Keeps the drive listed but makes its volume fail to open.
    void blockOpen(const std::string& name) { blocked_.insert(name); }

    std::string imagePath(const std::string& name) const { return (dir_ / (name + ".img")).string(); }
    std::string folder() const { return dir_.string(); }
    const std::filesystem::path& dir() const { return dir_; }
    emu::DriveState state(const std::string& name) const;
    void inject(const std::string& name, const std::function<void(emu::DriveState&)>& change);
    std::vector<std::uint8_t> readSectors(const std::string& name, std::uint64_t first, std::uint32_t count) const;
    // Gives all eight security slots a foreign tag, so none is free and none holds a password block.
    void fillSecuritySlots(const std::string& name);
    // Commands the drive received since the last clearLog, as "operation" names
    // (e.g. "session-handshake", "read-sectors:5" with the area of a sector
    // transfer); refused ones carry a " refused" suffix.
    std::vector<std::string> commands(const std::string& name) const;
    void clearLog(const std::string& name) const;

    DeviceOpener& opener() { return *opener_; }
    // The drive session locks of one program on this folder (each call: another program).
    std::unique_ptr<EmulatedDriveLocker> newLocker() const;
    void scanAndFold(DeviceTable& table) override;
    bool isSupported(const DeviceEntry& entry) const override { return entry.InquiryOk; }

private:
    // The image and unit behind a volume name, as this folder names them.
    std::optional<EmulatedDeviceOpener::Target> resolve(std::string_view name) const;

    const Config& config_;
    DriveFolderOptions options_;
    std::filesystem::path dir_;
    std::vector<std::string> plugged_;
    std::set<std::string> blocked_;
    std::unique_ptr<EmulatedDeviceOpener> opener_;
};

// A TFm_Main over an emulated drive folder, on virtual time.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest();

    // Selects device-box item index and runs the change event.
    void select(int index);
    // Status page lines, without their prefixes.
    std::string passwordStatus() const;
    std::string areaStatus() const;
    SecurityRecord& recordOf(int item);

    Config config = loadTestConfig();
    VirtualClock clock;
    EmulatedDriveFolder drives{config};
    LanguageTable table;  // the built-in English texts
    LanguageTexts texts{table};
    CodePagePasswordEncoder encoder{"CP950"};
    RecordingShell shell;
    RecordingView view;
    ScriptedPrompter prompter;
    RecordingDialogHost host{clock};
    TestServices services{drives.opener(), drives, clock, config, texts, encoder, shell, host};
    TFm_Main window{services, view, prompter};
};

}  // namespace qv::testing
