#pragma once
// The start of the program in three moments: process entry (before any
// window), the main window's creation (FormCreate) and its first showing
// (FormShow). A normal start of a program file that must not stay in use
// (ProcessTable::programFileNeedsRelocation) prepares a copy of the program in
// the copy folder, starts that copy with "RUNASTMP" and ends; the copy, a
// start with "DEBUG" or a normal start that runs in place loads the language,
// probes disk access and builds the device list.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "format/DirectoryEntries.h"
#include "lang/LanguageTable.h"
#include "lang/LanguageView.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "platform/Settings.h"

namespace qv {

inline constexpr std::string_view kSwitchRelocated = "RUNASTMP";
inline constexpr std::string_view kSwitchDebug = "DEBUG";
using format::kProgramFileName;  // one name for the program file everywhere
inline constexpr std::string_view kCopyFolderName = "KLVHollowmarkTmp";
inline constexpr std::string_view kLanguageFolderName = "KLVHollowmark";
inline constexpr std::string_view kProgramCaption = "Dravik Quenvault";
inline constexpr std::u16string_view kInstanceMessage = u"Another Instance is Running!";
inline constexpr std::size_t kInstanceMessageRoom = 64;

// Only the first argument counts, compared exactly.
enum class StartKind : std::uint8_t { Normal, Relocated, Debug };
StartKind startKindFor(const std::vector<std::string>& arguments);

struct StartupPlatform {
    FileSystem& files;
    SettingsStore& settings;
    ProcessTable& processes;
    DiskAccessProbe& diskProbe;
    Clock& clock;
};

// The per-user work root, else the platform's fallback (possibly empty: then
// no work folder is touched and the built-in texts stay in use).
std::string computeWorkRoot(FileSystem& files);

// The code page of files without a mark and of the "ANSI" conversions: the
// user's setting when it names a usable code page, else the default.
std::string readCodePage(SettingsStore& settings);

struct ProcessEntryResult {
    bool refused = false;         // show instanceMessage with kProgramCaption and OK, then end (exit code 0)
    std::string instanceMessage;  // UTF-8
};

// Process entry: empties and rewrites the language folder, reads the
// instance message in the preferred language and counts running instances.
// `arguments` are the command-line arguments after the program name.
ProcessEntryResult processEntry(StartupPlatform& platform, const std::vector<std::string>& arguments);

// The steps of the first showing that belong to the main window.
struct FormShowHooks {
    std::function<void()> terminate;  // ask the application to end once the current event is handled
    std::function<void(const std::string&)> setCurrentShowName;
    std::function<void()> initialUILanguage;
    std::function<void()> whitenPages;      // PCMain and its six pages get a white background
    std::function<void()> USBDeviceChange;  // build the device list and select a drive
    std::function<void()> addTrayIcon;
};

// Start-up state held by the main window.
class StartupState {
public:
    std::string workRoot;
    std::string programFolder;
    std::string copyFolderName;
    std::string programFileName;
    bool relaunchPending = false;
    bool exitRequested = false;
    std::string languageCode;
    bool directDiskAccess = false;
    std::string currentShowName;
    std::string codePage;         // for files without a mark and the "ANSI" conversions
    std::int64_t randomSeed = 0;  // seconds the pseudo-random generator was seeded with

    std::string languageFolder() const;
    std::string copyFolder() const;

    void FormCreate(StartupPlatform& platform, const std::vector<std::string>& arguments, LanguageTable& table,
                    LanguageView& view);
    void FormShow(StartupPlatform& platform, const FormShowHooks& hooks);
};

}  // namespace qv
