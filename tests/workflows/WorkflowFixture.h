#pragma once
// Test fixture for the workflow pages: a folder of emulated drives, a
// recording main view and dialog host, a scripted prompter, English texts and
// the main window with the workflow pages attached, all on virtual time.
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
#include "app/MainView.h"
#include "app/Prompter.h"
#include "app/TFm_Main.h"
#include "app/WorkflowPageSet.h"
#include "app/WorkflowServices.h"
#include "emulator/ImageDrive.h"
#include "format/ProgramFile.h"
#include "platform/emulator/EmulatedHandle.h"

namespace qv::testing {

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
    void setCaption(std::string_view c, const std::string& text) override { at(c).caption = text; }
    void setEnabled(std::string_view c, bool on) override { at(c).enabled = on; }
    void setVisible(std::string_view c, bool on) override { at(c).visible = on; }
    void setTag(std::string_view c, int tag) override { at(c).tag = tag; }
    void setWidth(std::string_view c, int px) override { at(c).width = px; }
    void setColour(std::string_view c, Colour colour) override { at(c).colour = colour; }
    void setPicture(std::string_view c, std::string_view p) override { at(c).picture = std::string(p); }
    void setFocus(std::string_view c) override { focus = std::string(c); }
    void setLeft(std::string_view c, int px) override { at(c).left = px; }
    void setPasswordMask(std::string_view c, bool masked) override { at(c).masked = masked; }
    bool isEnabled(std::string_view c) const override { return get(c).enabled; }
    int tag(std::string_view c) const override { return get(c).tag; }
    std::string text(std::string_view c) const override { return get(c).caption; }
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

    ControlState get(std::string_view c) const {
        auto it = controls.find(std::string(c));
        return it == controls.end() ? ControlState{} : it->second;
    }
    // Types text into an edit (the filter is the page's business, not the view's).
    void type(std::string_view c, const std::string& text) { at(c).caption = text; }

    std::map<std::string, ControlState> controls;
    std::vector<std::string> devices;
    int selected = -1;
    Page page = Page::Status;
    std::string focus;

private:
    ControlState& at(std::string_view c) { return controls[std::string(c)]; }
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
    std::deque<Answer> answers;
    std::vector<PromptRecord> asked;
};

class NullShell final : public Shell {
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

// English texts; a key without one reads "<KEY>".
class EnglishTexts final : public TextTable {
public:
    std::string text(std::string_view key) const override;
};

class AsciiPasswordEncoder final : public PasswordEncoder {
public:
    std::optional<std::string> toStoredForm(std::string_view utf8) const override;
};

class CountingClipboard final : public Clipboard {
public:
    void clear() override { ++clears; }
    int clears = 0;
};

// The dialog's controls as the run left them, and what it did to them in order.
struct DialogRecord {
    std::string form;
    std::string heading;
    std::vector<int> progress;  // IMGFR widths, in order
    int eventsProcessed = 0;
    int offsetLeft = 0;
    int offsetTop = 0;
    ModalResult result = ModalResult::None;
};

class RecordingDialogHost final : public DialogHost {
public:
    explicit RecordingDialogHost(Clock& clock) : clock_(clock) {}
    std::unique_ptr<DialogView> createDialogView(std::string_view formName) override;
    ModalResult showModal(ProgressDialog& dialog) override;
    std::deque<DialogRecord> dialogs;  // stable while a view refers to its record

private:
    Clock& clock_;
};

class RecordingEjector final : public DeviceEjector {
public:
    OpResult ejectUsbDevice(std::uint32_t parentInstance) override {
        requests.push_back(parentInstance);
        return OpResult::success();
    }
    std::vector<std::uint32_t> requests;
};

class RecordingInstaller final : public ProgramFileInstaller {
public:
    bool copyProgramFile(const std::string& volume, std::string_view target) override {
        copies.push_back(volume + ":" + std::string(target));
        return true;
    }
    std::vector<std::string> copies;
};

// A folder of emulated drives. Drive "sdb" is the image sdb.img; its Free
// Area opens as volume "sdb", its Protected Area (while unlocked) as "sdb-s".
class EmulatedDriveFolder final : public DriveScanner {
public:
    explicit EmulatedDriveFolder(const Config& config);
    ~EmulatedDriveFolder() override;

    void plug(const std::string& name, std::uint64_t sizeBytes = 256ull << 20);
    // Divides the drive (protectedSectors at the top of the user space) and
    // sets a password (none when empty); unlocked leaves the Protected Area open.
    void setUp(const std::string& name, std::uint32_t protectedSectors, const std::string& password, bool unlocked);
    void blockOpen(const std::string& name) { blocked_.insert(name); }

    std::string imagePath(const std::string& name) const { return (dir_ / (name + ".img")).string(); }
    const std::filesystem::path& dir() const { return dir_; }
    emu::DriveState state(const std::string& name) const;
    void inject(const std::string& name, const std::function<void(emu::DriveState&)>& change);
    std::vector<std::uint8_t> readSectors(const std::string& name, std::uint64_t first, std::uint32_t count) const;
    // Gives all eight security slots a foreign tag, so none is free and none holds a password block.
    void fillSecuritySlots(const std::string& name);
    // Operation names of the commands the drive received since the last clearLog.
    std::vector<std::string> commands(const std::string& name) const;
    void clearLog(const std::string& name) const;

    DeviceOpener& opener() { return *opener_; }
    void scanAndFold(DeviceTable& table) override;
    bool isSupported(const DeviceEntry& entry) const override { return entry.InquiryOk; }

private:
    const Config& config_;
    std::filesystem::path dir_;
    std::vector<std::string> plugged_;
    std::set<std::string> blocked_;
    std::unique_ptr<EmulatedDeviceOpener> opener_;
};

class WorkflowTest : public ::testing::Test {
protected:
    WorkflowTest();

    // Lists the drives and selects item 0.
    void listAndSelect();
    SecurityRecord& selectedRecord();
    // Clears the prompts recorded so far.
    void forget() { prompter.asked.clear(); }

    Config config = loadTestConfig();
    VirtualClock clock;
    EmulatedDriveFolder drives{config};
    EnglishTexts texts;
    AsciiPasswordEncoder encoder;
    NullShell shell;
    CountingClipboard clipboard;
    RecordingView view;
    ScriptedPrompter prompter;
    RecordingDialogHost host{clock};
    RecordingEjector ejector;
    RecordingInstaller installer;
    format::MemoryProgramFile programFile{std::vector<std::uint8_t>(3000, 0x5A), 1'700'000'000};
    AppServices services{drives.opener(), drives, clock, config, texts, encoder, shell, &clipboard};
    WorkflowServices workflow{host, &ejector, &programFile, &installer, 0};
    TFm_Main window{services, view, prompter};
    WorkflowPageSet pages{window, prompter, workflow};
};

}  // namespace qv::testing
