/*
 * Runs the start-up logic against in-memory files and settings, fake processes, a fake probe and a
 * fixed clock, so results are repeatable and no program is launched. Tests set up the fakes, call
 * processEntry or a StartupState, and compare the returned values with the file log and recorded
 * steps. processEntry rewrites the language folder and decides whether this instance is refused.
 * FormCreate then either prepares a copy for a relaunch or loads the language and probes the disk,
 * and FormShow acts on that choice, so FormCreate has to come first.
 */
#include <gtest/gtest.h>

#include "app/startup/Startup.h"
#include "lang/LanguageResources.h"
#include "lang/Languages.h"
#include "lang/TextCodec.h"
#include "tests/lang/MemoryFileSystem.h"
#include "tests/lang/RecordingLanguageView.h"

namespace qv {
namespace {

// The next two paths repeat this root in full, so a change here must be made there too. The
// program lies outside it, on a mounted drive.
constexpr const char* kRoot = "/home/u/.local/share/quenvault";
constexpr const char* kLangFolder = "/home/u/.local/share/quenvault/KLVHollowmark";
constexpr const char* kCopyFolder = "/home/u/.local/share/quenvault/KLVHollowmarkTmp";
constexpr const char* kProgram = "/media/u/FREE/Dravik Quenvault.exe";

// Answers from plain fields that a test sets before the call, and records each start instead of
// performing it.
class FakeProcesses : public ProcessTable {
public:
    std::string program = kProgram;
    // No value means that a process list could not be had, which is a different case from an empty
    // list.
    std::optional<std::vector<std::string>> running = std::vector<std::string>{"Dravik Quenvault.exe"};
    // Not owned: a test points it at a local list that its hooks also write to, so the order of
    // hooks and program start can be compared in one sequence.
    std::vector<std::string>* steps = nullptr;
    struct Start {
        std::string path;
        std::vector<std::string> arguments;
        std::string folder;
    };
    std::vector<Start> started;
    bool needsRelocation = true;  // a program file on the drive

    std::string programFilePath() override { return program; }
    bool programFileNeedsRelocation() override { return needsRelocation; }
    // While this is empty the image names decide. A value takes precedence over them.
    std::optional<int> registered;  // the platform's own count, where it keeps one
    std::optional<int> registerInstance() override { return registered; }
    std::optional<std::vector<std::string>> runningImageNames() override { return running; }
    bool startProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& folder) override {
        // The attempt is recorded before the failure is returned, so tests see the path and
        // arguments although nothing ran.
        if (steps) steps->push_back("start");
        started.push_back({path, arguments, folder});
        return false;  // as if the file were missing: the start-up goes on the same
    }
};

// Counts its calls, so a test can tell a launcher that leaves the probe alone from a start that
// runs it once. The answer is true, which makes its arrival in directDiskAccess visible.
class FakeProbe : public DiskAccessProbe {
public:
    int calls = 0;
    bool probeDirectDiskAccess() override {
        ++calls;
        return true;
    }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        files.workRoot = kRoot;
        // put leaves no entry in files.log, so tests that compare the whole log see only the steps
        // of the code under test.
        files.put(kProgram, "program bytes");
        files.put("/media/u/FREE/readme.txt", "readme");
        files.put("/media/u/FREE/quenvault.conf", "drive configuration");
    }
    // Puts the language files where processEntry would have written them, for tests that begin at
    // FormCreate. It fills the map directly, so the log stays as it was.
    void writeLanguageFiles() {
        for (const auto& language : kLanguages) {
            auto bytes = languageResource(language.code);
            files.files[std::string(kLangFolder) + "/" + std::string(language.fileName)] = {bytes.begin(), bytes.end()};
        }
    }
    // Returns the log entries from start on; start must not exceed the size of the log.
    std::vector<std::string> logFrom(std::size_t start) const {
        return {files.log.begin() + static_cast<std::ptrdiff_t>(start), files.log.end()};
    }

    test::MemoryFileSystem files;
    test::MemorySettings settings;
    FakeProcesses processes;
    FakeProbe probe;
    VirtualClock clock{1'760'000'000};
    // Refers to the fakes above instead of copying them, so a change a test makes later is seen by
    // the next call.
    StartupPlatform platform{files, settings, processes, probe, clock};
    LanguageTable table;
    test::RecordingLanguageView view;
};

// Case, position and a trailing blank all matter: "debug", "DEBUG " and a DEBUG in second place
// each give Normal. An unknown argument is no error.
TEST(StartKind, OnlyTheExactFirstArgumentCounts) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(startKindFor(Args{}), StartKind::Normal);
    EXPECT_EQ(startKindFor(Args{"RUNASTMP"}), StartKind::Relocated);
    EXPECT_EQ(startKindFor(Args{"DEBUG"}), StartKind::Debug);
    EXPECT_EQ(startKindFor(Args{"runastmp"}), StartKind::Normal);
    EXPECT_EQ(startKindFor(Args{"debug"}), StartKind::Normal);
    EXPECT_EQ(startKindFor(Args{"x", "DEBUG"}), StartKind::Normal);
    EXPECT_EQ(startKindFor(Args{"DEBUG "}), StartKind::Normal);
}

TEST_F(StartupTest, ProcessEntryEmptiesAndRewritesTheLanguageFolder) {
    // Stale.DAT lies directly in the folder and must go, while the file in the subfolder must
    // stay.
    files.put(std::string(kLangFolder) + "/Stale.DAT", "old");
    files.put(std::string(kLangFolder) + "/sub/keep.txt", "kept");
    processEntry(platform, {});

    const std::string folder = kLangFolder;
    // Emptying has to come before writing, or the new files would be deleted again. The folder is
    // created after that, so emptying must also cope with one that does not exist yet.
    std::vector<std::string> expected{"empty " + folder,
                                      "mkdir " + folder,
                                      "write " + folder + "/Lang0409.DAT",
                                      "write " + folder + "/Lang0404.DAT",
                                      "write " + folder + "/Lang0804.DAT",
                                      "write " + folder + "/Lang0411.DAT"};
    // Only the first six entries are compared, because reading the instance message can add more
    // after them.
    EXPECT_EQ(std::vector<std::string>(files.log.begin(), files.log.begin() + 6), expected);
    EXPECT_EQ(files.files.count(folder + "/Stale.DAT"), 0u);
    EXPECT_EQ(files.files.count(folder + "/sub/keep.txt"), 1u);
    for (const auto& language : kLanguages) {
        auto bytes = languageResource(language.code);
        // The index operator adds an empty entry for a missing file, so a file that was not
        // written shows up as a mismatch and not as an exception.
        EXPECT_EQ(files.files[folder + "/" + std::string(language.fileName)],
                  std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
}

TEST_F(StartupTest, InstanceCheck) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::vector<std::string>> running;
        bool refused;
    };
    const std::string me = "Dravik Quenvault.exe";
    // The list includes the program itself, so a normal or DEBUG start is refused from two
    // matching names on. A RUNASTMP copy may still have its launcher beside it and is refused from
    // three on. Names match without regard to case, and with no list or an empty one the start is
    // allowed.
    const Case cases[] = {
        {"aloneNormal", {}, std::vector<std::string>{"bash", me}, false},
        {"secondNormal", {}, std::vector<std::string>{me, "bash", me}, true},
        {"debugWithAnother", {"DEBUG"}, std::vector<std::string>{me, me}, true},
        {"copyWithItsLauncher", {"RUNASTMP"}, std::vector<std::string>{me, me}, false},
        {"copyWithTwoOthers", {"RUNASTMP"}, std::vector<std::string>{me, me, me}, true},
        {"lowerCaseSwitchIsNormal", {"runastmp"}, std::vector<std::string>{me, me}, true},
        {"caseOfTheImageNameIgnored", {}, std::vector<std::string>{"DRAVIK QUENVAULT.EXE", me}, true},
        {"renamedProgramNotCounted", {}, std::vector<std::string>{"quenvault-old", me}, false},
        {"noProcessList", {}, std::nullopt, false},
        {"emptyProcessList", {}, std::vector<std::string>{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processes.running = c.running;
        auto result = processEntry(platform, c.arguments);
        EXPECT_EQ(result.refused, c.refused);
        // The message is filled in for allowed starts too, so a caller must look at refused and
        // not at whether there is a text.
        EXPECT_EQ(result.instanceMessage, "Another Instance is Running!");
    }
}

TEST_F(StartupTest, InstanceCheckByThePlatformsOwnCount) {
    struct Case {
        std::vector<std::string> arguments;
        int registered;
        bool refused;
    };
    // The limits are the same as for image names: one for a normal or DEBUG start, two for
    // RUNASTMP. Three names would exceed both, so the two rows that expect an allowed start show
    // that the names were not consulted.
    const Case cases[] = {
        {{}, 1, false}, {{}, 2, true}, {{"DEBUG"}, 2, true}, {{"RUNASTMP"}, 2, false}, {{"RUNASTMP"}, 3, true},
    };
    // The image names would say otherwise: the platform's count decides.
    processes.running =
        std::vector<std::string>{"Dravik Quenvault.exe", "Dravik Quenvault.exe", "Dravik Quenvault.exe"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.registered) + (c.arguments.empty() ? "" : " " + c.arguments[0]));
        processes.registered = c.registered;
        EXPECT_EQ(processEntry(platform, c.arguments).refused, c.refused);
    }
}

TEST_F(StartupTest, InstanceMessageComesFromThePreferredLanguage) {
    struct Case {
        std::optional<std::string> user;
        std::string system;
        const char* message;
    };
    // The user's value wins, and the system code is used only when there is none. A user value
    // without a language file leads to English and not to the system's language: 0407 with system
    // 0404 gives the English text.
    const Case cases[] = {
        {"0804", "0409", "另一个程序实例正在运行！"},
        {std::nullopt, "0404", "另一個程式執行個體正在執行中！"},
        {"0411", "0409", "別のインスタンスが実行中です！"},
        {"0407", "0404", "Another Instance is Running!"},  // a code without a file: English
        {"../x", "0409", "Another Instance is Running!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.value_or("(none)"));
        settings.values.clear();
        if (c.user) settings.values["Default"] = *c.user;
        settings.systemCode = c.system;
        // Cleared for each row so that the loop below sees only this row's reads.
        files.log.clear();
        auto result = processEntry(platform, {"RUNASTMP"});
        EXPECT_EQ(result.instanceMessage, c.message);
        for (const auto& entry : files.log) {
            if (entry.rfind("read ", 0) == 0) {
                // rfind with position 0 can match only at the beginning, which makes it a prefix
                // test: each logged read must start with the language folder and Lang.
                EXPECT_EQ(entry.rfind(std::string("read ") + kLangFolder + "/Lang", 0), 0u) << entry;
            }
        }
    }
}

TEST_F(StartupTest, InstanceMessageLeftByAnEarlierStartIsCutToItsRoom) {
    // The folder cannot be rewritten, so the file found there is an old one.
    files.put(std::string(kLangFolder) + "/Lang0409.DAT",
              "KLVUI0Q = \"" + std::string(80, 'z') + "\"\r\nKLVUI0Q = \"" + std::string(70, 'y') + "\"\r\n");
    // Set after the put, so the old file is in place and processEntry can then neither empty nor
    // rewrite the folder.
    files.readOnly = true;
    settings.values["Default"] = "0409";
    auto result = processEntry(platform, {});
    // The key appears twice and the later line wins, so the y text is used and not the z text. Its
    // 70 characters are cut to 63.
    EXPECT_EQ(result.instanceMessage, std::string(63, 'y'));
}

TEST_F(StartupTest, NoWorkRootTouchesNoFolder) {
    files.workRoot = "";
    files.fallback = "";
    auto result = processEntry(platform, {});
    EXPECT_EQ(result.instanceMessage, "Another Instance is Running!");
    StartupState state;
    state.FormCreate(platform, {"DEBUG"}, table, view);
    // Neither call logged a file step, although both would otherwise work with the language
    // folder. A missing work root is no failure: FormCreate still settles on a language code.
    EXPECT_TRUE(files.log.empty());
    EXPECT_EQ(state.languageCode, "0409");
}

TEST_F(StartupTest, NormalStartPreparesTheCopyOnly) {
    files.put(std::string(kCopyFolder) + "/old.bin", "old");
    StartupState state;
    // The lower-case switch is not recognised, so this is a normal start and takes the launcher's
    // path.
    state.FormCreate(platform, {"runastmp"}, table, view);

    const std::string copies = kCopyFolder;
    // The folder is emptied before the copies are made, or they would be lost. The marks at the
    // end of a step show the access asked for: (x) for the program, (owner only) for the
    // configuration and none for an ordinary file.
    std::vector<std::string> expected{
        "mkdir " + copies, "empty " + copies,
        std::string("copy ") + kProgram + " -> " + copies + "/Dravik Quenvault.exe (x)",
        "copy /media/u/FREE/readme.txt -> " + copies + "/readme.txt",
        "copy /media/u/FREE/quenvault.conf -> " + copies + "/quenvault.conf (owner only)"};
    EXPECT_EQ(files.log, expected);
    EXPECT_EQ(files.files.at(copies + "/quenvault.conf"), files.files.at("/media/u/FREE/quenvault.conf"));
    EXPECT_EQ(files.files.count(copies + "/old.bin"), 0u);
    EXPECT_TRUE(state.relaunchPending);
    EXPECT_EQ(state.programFolder, "/media/u/FREE");
    EXPECT_EQ(state.copyFolderName, "KLVHollowmarkTmp");
    EXPECT_EQ(state.programFileName, "Dravik Quenvault.exe");
    // The launcher leaves probing and language to the copy it will start: no probe call, no
    // language item chosen, and the table keeps its built-in texts.
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(view.languageItem, -1);
    EXPECT_EQ(table.text(msg::KLVS31), u"Device error!!");
}

// Windows gives the program's path with backslashes: the configuration beside
// it still reaches the copy.
TEST_F(StartupTest, NormalStartFromAWindowsPathTakesTheConfigurationBesideTheProgram) {
    processes.program = "E:\\Tools\\Dravik Quenvault.exe";
    files.put(processes.program, "program bytes");
    // The mixed separators are deliberate. The in-memory files are found by their exact path text,
    // and the program joins its folder E:\Tools and the file name with a forward slash.
    files.put("E:\\Tools/quenvault.conf", "drive configuration");
    StartupState state;
    state.FormCreate(platform, {}, table, view);
    EXPECT_EQ(state.programFolder, "E:\\Tools");
    EXPECT_EQ(files.files.at(std::string(kCopyFolder) + "/quenvault.conf"), files.files.at("E:\\Tools/quenvault.conf"));
}

TEST_F(StartupTest, NormalStartOfAProgramThatNeedNotMoveRunsInPlace) {
    writeLanguageFiles();
    settings.values["Default"] = "0411";
    processes.program = "/usr/bin/quenvault";
    processes.needsRelocation = false;
    const std::size_t before = files.log.size();
    StartupState state;
    state.FormCreate(platform, {}, table, view);
    // No step may mention the copy folder: a program that need not move neither creates nor
    // empties it.
    for (const std::string& step : logFrom(before)) EXPECT_EQ(step.find(kCopyFolder), std::string::npos) << step;
    EXPECT_FALSE(state.relaunchPending);
    EXPECT_EQ(state.languageCode, "0411");
    EXPECT_EQ(probe.calls, 1);

    FormShowHooks hooks;
    int deviceLists = 0;
    // Only this hook is set; FormShow has to work with the others at their defaults.
    hooks.USBDeviceChange = [&] { ++deviceLists; };
    state.FormShow(platform, hooks);
    EXPECT_TRUE(processes.started.empty());
    EXPECT_EQ(deviceLists, 1);
}

TEST_F(StartupTest, CopyStartedWithoutItsSwitchKeepsItsOwnFile) {
    // The program already lies in the copy folder. Preparing that folder again would empty it and
    // delete the running program's own file, so no file step is allowed.
    processes.program = std::string(kCopyFolder) + "/Dravik Quenvault.exe";
    StartupState state;
    state.FormCreate(platform, {}, table, view);
    EXPECT_TRUE(files.log.empty());
    // The relaunch stays pending, so the following FormShow would start the program again, this
    // time with its switch.
    EXPECT_TRUE(state.relaunchPending);
}

TEST_F(StartupTest, RelocatedCopyLoadsItsLanguageAndProbes) {
    struct Case {
        std::optional<std::string> user;
        const char* code;
        int item;
        const char* menu;
    };
    // The item number follows the order in which the files are written: 0409, 0404, 0804, 0411
    // give 0 to 3. 0407 has no file and 0411x is no exact code, so both become 0409 with item 0.
    const Case cases[] = {
        {"0404", "0404", 1, "狀態"},   {"0804", "0804", 2, "状态"},   {"0411", "0411", 3, "ステータス"},
        {"0409", "0409", 0, "Status"}, {"0407", "0409", 0, "Status"}, {"0411x", "0409", 0, "Status"},
    };
    writeLanguageFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.value_or(""));
        settings.values["Default"] = *c.user;
        settings.values["CodePage"] = "BIG5";
        // A new table for each row, so texts loaded for the row before cannot pass for this one's.
        LanguageTable fresh;
        StartupState state;
        state.FormCreate(platform, {"RUNASTMP"}, fresh, view);
        EXPECT_EQ(state.languageCode, c.code);
        EXPECT_EQ(view.languageItem, c.item);
        EXPECT_EQ(fresh.utf8(msg::KLVUI02), c.menu);
        EXPECT_TRUE(state.directDiskAccess);
        // The seed is the clock's time, which is fixed here and can therefore be compared.
        EXPECT_EQ(state.randomSeed, 1'760'000'000);
        EXPECT_EQ(state.codePage, "BIG5");
        EXPECT_FALSE(state.relaunchPending);
    }
}

TEST_F(StartupTest, DebugStartWithoutLanguageFileKeepsBuiltInTexts) {
    settings.values["Default"] = "0404";
    settings.values["CodePage"] = "CP950//IGNORE";
    StartupState state;
    state.FormCreate(platform, {"DEBUG"}, table, view);
    // The chosen code stays 0404 although its file is missing; only the texts remain the built-in
    // English ones.
    EXPECT_EQ(state.languageCode, "0404");
    // The stored code page is cut at the double slash, so CP950//IGNORE becomes CP950.
    EXPECT_EQ(state.codePage, "CP950");
    EXPECT_EQ(view.languageItem, 1);
    EXPECT_EQ(table.text(msg::KLVUI0A), u"Disk Config");
    // Exactly one read is tried. The missing file does not lead to a second try with English, and
    // a DEBUG start makes no copy.
    EXPECT_TRUE(files.log.size() == 1 && files.log[0] == std::string("read ") + kLangFolder + "/Lang0404.DAT");
}

TEST_F(StartupTest, FirstShowingOfTheLauncherStartsTheCopyAndEnds) {
    std::vector<std::string> steps;
    processes.steps = &steps;
    StartupState state;
    state.FormCreate(platform, {}, table, view);
    FormShowHooks hooks;
    hooks.terminate = [&] { steps.push_back("terminate"); };
    hooks.initialUILanguage = [&] { steps.push_back("initialUILanguage"); };
    hooks.USBDeviceChange = [&] { steps.push_back("USBDeviceChange"); };
    hooks.addTrayIcon = [&] { steps.push_back("addTrayIcon"); };
    state.FormShow(platform, hooks);

    // The launcher asks to terminate before it starts the copy, and the other hooks do not run.
    // The fake reports the start as failed, yet exitRequested is still set, so the launcher ends
    // either way.
    EXPECT_EQ(steps, (std::vector<std::string>{"terminate", "start"}));
    EXPECT_TRUE(state.exitRequested);
    ASSERT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.started[0].path, std::string(kCopyFolder) + "/Dravik Quenvault.exe");
    EXPECT_EQ(processes.started[0].arguments, std::vector<std::string>{"RUNASTMP"});
    // The copy is started in the work root, not in the folder its own file lies in.
    EXPECT_EQ(processes.started[0].folder, kRoot);
}

TEST_F(StartupTest, FirstShowingOfTheCopyRunsItsStepsInOrder) {
    std::vector<std::string> steps;
    processes.steps = &steps;
    StartupState state;
    state.FormCreate(platform, {"RUNASTMP"}, table, view);
    // Set by hand to show when FormShow clears it. The hooks read the flag at the moment they are
    // called: initialUILanguage still sees 1 and whitenPages sees 0, so the reset lies between
    // them.
    state.exitRequested = true;
    FormShowHooks hooks;
    hooks.terminate = [&] { steps.push_back("terminate"); };
    hooks.setCurrentShowName = [&](const std::string& name) { steps.push_back("currentShowName=" + name); };
    hooks.initialUILanguage = [&] {
        steps.push_back(std::string("initialUILanguage exit=") + (state.exitRequested ? "1" : "0"));
    };
    hooks.whitenPages = [&] { steps.push_back(std::string("whitenPages exit=") + (state.exitRequested ? "1" : "0")); };
    hooks.USBDeviceChange = [&] { steps.push_back("USBDeviceChange"); };
    hooks.addTrayIcon = [&] { steps.push_back("addTrayIcon"); };
    state.FormShow(platform, hooks);

    // terminate is hooked as well but must not appear: a copy goes on running. The tray icon comes
    // last, after the device list.
    EXPECT_EQ(steps, (std::vector<std::string>{"currentShowName=currentShowName", "initialUILanguage exit=1",
                                               "whitenPages exit=0", "USBDeviceChange", "addTrayIcon"}));
    EXPECT_EQ(state.currentShowName, "currentShowName");
    EXPECT_TRUE(processes.started.empty());
}

}  // namespace
}  // namespace qv
