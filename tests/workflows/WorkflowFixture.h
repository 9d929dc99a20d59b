#pragma once
// Test fixture for the workflow pages: the main-window fixture's drive folder,
// recording view and scripted prompter, with a recording dialog host, English
// texts and the main window with the workflow pages attached, all on virtual time.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppServices.h"
#include "app/ChangePasswordPage.h"
#include "app/FormatDiskPage.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "format/ProgramFile.h"
#include "lang/MessageKey.h"
#include "tests/app/AppFixture.h"

namespace qv::testing {

// The user space of the emulated 256 MiB drive, in sectors.
inline constexpr std::uint32_t kUser = 516'096;

// The file system a boot sector names: "FAT32", "FAT16" or "none".
inline std::string fatType(const std::vector<std::uint8_t>& bootSector) {
    if (std::string(bootSector.begin() + 82, bootSector.begin() + 90) == "FAT32   ") return "FAT32";
    if (std::string(bootSector.begin() + 54, bootSector.begin() + 62) == "FAT16   ") return "FAT16";
    return "none";
}

// English texts; a key without one reads "<KEY>".
class EnglishTexts final : public TextTable {
public:
    std::string text(MessageKey key) const override;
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
        return places;
    }
    std::vector<std::string> copies;
    bool places = true;  // false: the copy fails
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
    EmulatedDriveFolder drives{config, kWorkflowDrives};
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
    TestServices services{
        drives.opener(),
        drives,
        clock,
        config,
        texts,
        encoder,
        shell,
        host,
        {.clipboard = &clipboard, .ejector = &ejector, .programFile = &programFile, .installer = &installer}};
    TFm_Main window{services, view, prompter};
};

}  // namespace qv::testing
