#include "app/startup/Startup.h"

#include <cstdlib>

#include "lang/LanguageLine.h"
#include "lang/LanguageResources.h"
#include "lang/LanguageUi.h"
#include "lang/Languages.h"
#include "lang/TextCodec.h"
#include "platform/ConfigFile.h"

namespace qv {
namespace {

std::string join(std::string_view folder, std::string_view name) {
    return std::string(folder) + "/" + std::string(name);
}

// The folder of a program path as the system gives it: with '/' on Linux, with
// '\\' on Windows (where a path holds no '/').
std::string folderOf(const std::string& path) {
    const char separator = path.find('/') != std::string::npos ? '/' : '\\';
    std::size_t slash = path.find_last_of(separator);
    if (slash == std::string::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The instances running now, this one included: the platform's own count,
// else the processes whose image name is the program file's.
std::optional<int> countInstances(ProcessTable& processes) {
    if (const std::optional<int> registered = processes.registerInstance()) return registered;
    auto names = processes.runningImageNames();
    if (!names) return std::nullopt;
    int count = 0;
    for (const auto& name : *names) {
        if (equalsIgnoringCase(name, kProgramFileName)) ++count;
    }
    return count;
}

// Refuses at the third instance, or at the second unless this process is the
// relocated copy (whose launcher may still be ending).
bool refuseForInstances(ProcessTable& processes, StartKind kind) {
    const std::optional<int> count = countInstances(processes);
    if (!count) return false;
    return *count >= 3 || (*count >= 2 && kind != StartKind::Relocated);
}

void rewriteLanguageFolder(FileSystem& files, const std::string& folder) {
    files.emptyFolder(folder);
    files.createFolders(folder);
    for (const auto& language : kLanguages) {
        files.writeFile(join(folder, language.fileName), languageResource(language.code));
    }
}

}  // namespace

StartKind startKindFor(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return StartKind::Normal;
    if (arguments.front() == kSwitchRelocated) return StartKind::Relocated;
    if (arguments.front() == kSwitchDebug) return StartKind::Debug;
    return StartKind::Normal;
}

std::string computeWorkRoot(FileSystem& files) {
    std::string root = files.userWorkRoot();
    return root.empty() ? files.fallbackWorkRoot() : root;
}

std::string readCodePage(SettingsStore& settings) {
    auto configured = settings.readUserValue(kSettingCodePage);
    return chooseCodePage(configured ? *configured : std::string_view{});
}

ProcessEntryResult processEntry(StartupPlatform& platform, const std::vector<std::string>& arguments) {
    std::string workRoot = computeWorkRoot(platform.files);
    std::string languageFolder = workRoot.empty() ? std::string{} : join(workRoot, kLanguageFolderName);
    if (!languageFolder.empty()) rewriteLanguageFolder(platform.files, languageFolder);

    std::string code = readLanguagePreference(platform.settings);
    std::u16string message(kInstanceMessage);
    if (!languageFolder.empty()) {
        // A code that is not one of the four names no file: the message stays English.
        auto lines = readLanguageLines(platform.files, languageFolder, code, readCodePage(platform.settings));
        if (lines) {
            for (const auto& line : *lines) parseLanguageLineFor(line, msg::KLVUI0Q, message, kInstanceMessageRoom);
        }
    }

    ProcessEntryResult result;
    result.instanceMessage = utf16ToUtf8(message);
    result.refused = refuseForInstances(platform.processes, startKindFor(arguments));
    return result;
}

std::string StartupState::languageFolder() const {
    return workRoot.empty() ? std::string{} : join(workRoot, kLanguageFolderName);
}

std::string StartupState::copyFolder() const {
    return workRoot.empty() ? std::string{} : join(workRoot, copyFolderName);
}

void StartupState::FormCreate(StartupPlatform& platform, const std::vector<std::string>& arguments,
                              LanguageTable& table, LanguageView& view) {
    std::string programFile = platform.processes.programFilePath();
    programFolder = folderOf(programFile);
    copyFolderName = std::string(kCopyFolderName);
    programFileName = std::string(kProgramFileName);
    relaunchPending = false;

    workRoot = computeWorkRoot(platform.files);

    // A normal start runs from a copy only where the platform asks for one;
    // otherwise it goes on in place, as the copy would.
    if (startKindFor(arguments) == StartKind::Normal && platform.processes.programFileNeedsRelocation()) {
        std::string copies = copyFolder();
        // A copy started without its switch lies in the copy folder itself: its
        // own file is not deleted, only started again.
        if (!copies.empty() && programFolder != copies) {
            platform.files.createFolders(copies);
            platform.files.emptyFolder(copies);
            platform.files.copyFile(programFile, join(copies, programFileName), CopyAccess::Executable);
            platform.files.copyFile(join(programFolder, "readme.txt"), join(copies, "readme.txt"),
                                    CopyAccess::Readable);
            // The copy reads the drive configuration beside itself, as this
            // program did (a configuration QUENVAULT_CONFIG names reaches the
            // copy through its inherited environment). It holds the key: only
            // its owner may read the copy.
            platform.files.copyFile(join(programFolder, kConfigFileName), join(copies, kConfigFileName),
                                    CopyAccess::OwnerOnly);
        }
        relaunchPending = true;
        return;
    }

    languageCode.clear();
    languageCode = normaliseLanguageCode(readLanguagePreference(platform.settings));
    codePage = readCodePage(platform.settings);
    if (!workRoot.empty()) loadLanguageFile(table, platform.files, languageFolder(), languageCode, codePage);
    view.selectLanguageItem(languageItemForCode(languageCode));
    directDiskAccess = platform.diskProbe.probeDirectDiskAccess();
    randomSeed = platform.clock.unixSeconds();
    std::srand(static_cast<unsigned>(randomSeed));
    relaunchPending = false;
}

void StartupState::FormShow(StartupPlatform& platform, const FormShowHooks& hooks) {
    auto run = [](const std::function<void()>& hook) {
        if (hook) hook();
    };
    if (relaunchPending) {
        exitRequested = true;
        run(hooks.terminate);
        // Whether the copy starts is not examined: this process ends either way.
        if (!workRoot.empty()) {
            platform.processes.startProgram(join(copyFolder(), programFileName), {std::string(kSwitchRelocated)},
                                            workRoot);
        }
        return;
    }
    currentShowName = "currentShowName";
    if (hooks.setCurrentShowName) hooks.setCurrentShowName(currentShowName);
    run(hooks.initialUILanguage);
    exitRequested = false;
    run(hooks.whitenPages);
    run(hooks.USBDeviceChange);
    run(hooks.addTrayIcon);
}

}  // namespace qv
