// The Linux pieces the start-up uses, on a scratch folder of the real file
// system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/startup/Startup.h"
#include "platform/linux/InstanceRegistry.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxSettings.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "tests/lang/MemoryFileSystem.h"
#include "tests/lang/RecordingLanguageView.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Gives each test a scratch folder named from the process id and the test name, so parallel test
// processes and tests within one process do not share files. SetUp builds it, TearDown removes it,
// and tests reach the code under test through files.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qv-startup-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder with the same process id and test name;
        // its entries would upset tests that compare folder contents.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ec;
        // Deleting entries needs write and search access to the folder, so the owner's rights come
        // back first. The error_code overloads keep a failed clean-up from throwing out of
        // TearDown.
        fs::permissions(root, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    // Makes missing parent folders, then replaces the file. The stream is a temporary, so it is
    // flushed and closed at the end of the statement and the next line of a test can read the
    // text. Binary mode matters to tests that compare line ends.
    static void put(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that is missing or cannot be opened gives an empty string instead of an error, so a
    // test can call this repeatedly while it waits for a file to appear.
    static std::string get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root;
    LinuxFileSystem files;
};

TEST_F(ScratchFolder, EmptyFolderDeletesFilesAndLinksButNothingOutside) {
    fs::path folder = root / "KLVHollowmark";
    fs::path outside = root / "outside";
    put(folder / "a.DAT", "a");
    put(folder / "readonly.DAT", "r");
    // On Linux, deleting a file takes write access to its folder and not to the file, so a
    // read-only file has to go as well.
    fs::permissions(folder / "readonly.DAT", fs::perms::owner_read);
    put(folder / "sub" / "keep.txt", "k");
    put(outside / "victim.txt", "v");
    fs::create_symlink(outside / "victim.txt", folder / "link-to-file");
    // The risky entry: a deletion that followed this link would reach victim.txt, so the link
    // itself must be removed and its target left alone.
    fs::create_directory_symlink(outside, folder / "link-to-folder");

    files.emptyFolder(folder.string());

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    // Both plain files and both links are gone. Subfolders are neither deleted nor entered, which
    // is why keep.txt is still there.
    EXPECT_EQ(left, std::vector<std::string>{"sub"});
    EXPECT_EQ(get(folder / "sub" / "keep.txt"), "k");
    EXPECT_EQ(get(outside / "victim.txt"), "v");
}

TEST_F(ScratchFolder, EmptyFolderDoesNotEnterAFolderThatIsALink) {
    fs::path outside = root / "outside";
    put(outside / "victim.txt", "v");
    // Here the folder to be emptied is itself the link, so listing it would list outside. Only the
    // survival of victim.txt is asked for, not what becomes of the link.
    fs::create_directory_symlink(outside, root / "KLVHollowmark");
    files.emptyFolder((root / "KLVHollowmark").string());
    EXPECT_EQ(get(outside / "victim.txt"), "v");
}

TEST_F(ScratchFolder, WritingReplacesALinkInsteadOfWritingThroughIt) {
    put(root / "outside.txt", "keep");
    fs::create_symlink(root / "outside.txt", root / "Lang0409.DAT");
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    ASSERT_TRUE(files.writeFile((root / "Lang0409.DAT").string(), bytes));
    EXPECT_FALSE(fs::is_symlink(root / "Lang0409.DAT"));
    EXPECT_EQ(get(root / "Lang0409.DAT"), "new");
    EXPECT_EQ(get(root / "outside.txt"), "keep");
    // The expected mode is 0644. fs::status follows links, so this speaks about the new file only
    // together with the check above that the path is no longer a link.
    EXPECT_EQ(fs::status(root / "Lang0409.DAT").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ScratchFolder, CopyMakesTheProgramRunnableAndReportsAMissingSource) {
    put(root / "prog", "#!/bin/sh\n");
    // put creates the source without execute rights, so the owner's execute bit on the copy can
    // only come from CopyAccess::Executable and not from copying the mode.
    ASSERT_TRUE(files.copyFile((root / "prog").string(), (root / "copy").string(), CopyAccess::Executable));
    EXPECT_EQ(get(root / "copy"), "#!/bin/sh\n");
    EXPECT_NE(fs::status(root / "copy").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(files.copyFile((root / "missing").string(), (root / "copy2").string(), CopyAccess::Readable));
    // A failed copy must not leave an empty target behind, which a later existence check would
    // take for a finished one.
    EXPECT_FALSE(fs::exists(root / "copy2"));
    // A folder is no file.
    EXPECT_FALSE(files.copyFile(root.string(), (root / "copy3").string(), CopyAccess::Readable));

    // A copy that holds a key is its owner's alone.
    put(root / "quenvault.conf", "key\n");
    ASSERT_TRUE(files.copyFile((root / "quenvault.conf").string(), (root / "conf").string(), CopyAccess::OwnerOnly));
    // Exactly 0600 is expected, although put leaves the source at 0644 under the common umask of
    // 022: the access argument decides, not the source's mode.
    EXPECT_EQ(fs::status(root / "conf").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ScratchFolder, ReadFileRefusesMissingFoldersAndOversizedFiles) {
    put(root / "f", "12345");
    // The limit is inclusive: five bytes pass with a limit of 5. With a limit of 4 the result is
    // empty rather than the first four bytes, so a caller never mistakes a cut file for a whole
    // one.
    EXPECT_EQ(files.readFile((root / "f").string(), 5), (std::vector<std::uint8_t>{'1', '2', '3', '4', '5'}));
    EXPECT_FALSE(files.readFile((root / "f").string(), 4).has_value());
    EXPECT_FALSE(files.readFile((root / "none").string(), 100).has_value());
    EXPECT_FALSE(files.readFile(root.string(), 100).has_value());
    EXPECT_TRUE(files.createFolders((root / "a" / "b" / "c").string()));
    EXPECT_TRUE(files.exists((root / "a" / "b" / "c").string()));
}

// A sysfs tree as the kernel shows it: /sys/dev/block/M:m links into
// /sys/devices, partitions lie inside their disk's folder.
TEST_F(ScratchFolder, ProgramFileOnARemovableDriveIsToldApart) {
    const fs::path sys = root / "sys";
    const fs::path usbDisk =
        sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    const fs::path cardDisk = sys / "devices/platform/mmc0/mmc0:0001/block/mmcblk0";
    const fs::path nvmeDisk = sys / "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
    put(usbDisk / "removable", "0\n");  // a USB disk that does not call itself removable
    // The partition folder has no removable file of its own, so the search for 8:17 has to go up
    // from it. The disk's flag says 0 and the answer must still be true, which leaves the USB part
    // of the device path to decide.
    put(usbDisk / "sdb1" / "partition", "1\n");
    put(cardDisk / "removable", "1\n");
    put(nvmeDisk / "removable", "0\n");
    put(nvmeDisk / "nvme0n1p2" / "partition", "2\n");
    fs::create_directories(sys / "dev/block");
    fs::create_directory_symlink(usbDisk / "sdb1", sys / "dev/block/8:17");
    fs::create_directory_symlink(cardDisk, sys / "dev/block/179:0");
    fs::create_directory_symlink(nvmeDisk / "nvme0n1p2", sys / "dev/block/259:2");
    struct Case {
        unsigned major, minor;
        bool removable;
    };
    // One row for each way to an answer: 8:17 by its place under usb1, 179:0 by its flag of 1, and
    // 259:2 fixed, through its parent disk's 0. 0:45 has no link in dev/block, and a device that
    // cannot be found counts as fixed.
    const Case cases[] = {{8, 17, true}, {179, 0, true}, {259, 2, false}, {0, 45, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(linuxblk::isOnRemovableDrive(sys.string(), c.major, c.minor), c.removable);
    }
}

TEST(LinuxProcessTable, TheTestProgramOnAFixedDiskRunsInPlace) {
    // The build tree lies on this machine's own disk (or a file system sysfs
    // does not show as a drive): no copy is made.
    LinuxProcessTable processes;
    EXPECT_FALSE(processes.programFileNeedsRelocation());
}

TEST_F(ScratchFolder, WorkRootFollowsTheDataHomeRules) {
    // The value is copied because setenv may invalidate the pointer getenv returned. An unset and
    // an empty variable both end up as an empty string here and are both restored as unset.
    std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    EXPECT_EQ(files.userWorkRoot(), root.string() + "/quenvault");
    setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
    EXPECT_NE(files.userWorkRoot(), "relative/path/quenvault");
    // Only the end of the path is compared, since the part before it depends on the account that
    // runs the tests.
    EXPECT_TRUE(files.userWorkRoot().ends_with("/.local/share/quenvault"));
    if (saved.empty()) {
        unsetenv("XDG_DATA_HOME");
    } else {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
    std::string fallback = files.fallbackWorkRoot();
    ASSERT_FALSE(fallback.empty());
    struct stat st {};
    // lstat looks at the path itself: a link there would show its own mode, 0777 on Linux, and
    // fail the next check instead of borrowing the mode of a private target.
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    // No bit for group or others may be set: 0700 & 077 is 0, while 0750 would leave 050.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ::rmdir(fallback.c_str());  // only when nothing else uses it
}

TEST_F(ScratchFolder, SettingsRoundTripAndKeepOtherValues) {
    std::string path = (root / "Parvelin" / "KLVHollowmark.conf").string();
    LinuxSettings settings(path, "ja_JP.UTF-8");
    // Neither the file nor its folder exists yet; that reads as no value, not as an error.
    EXPECT_FALSE(settings.readUserValue("Default").has_value());
    // Mixes a comment, a line with blanks around the equals sign and a carriage return, and a
    // plain line. The reader has to strip blanks and return, or CodePage would not equal BIG5.
    put(path, "# chosen by hand\nCodePage = BIG5\r\nDefault=0409\n");
    EXPECT_EQ(settings.readUserValue("CodePage"), std::optional<std::string>("BIG5"));
    ASSERT_TRUE(settings.writeUserValue("Default", "0411"));
    EXPECT_EQ(settings.readUserValue("Default"), std::optional<std::string>("0411"));
    // Writing one value keeps the comment, the order of the lines and the blanks around the other
    // equals sign. Line ends are the exception: the \r\n comes back as \n.
    EXPECT_EQ(get(path), "# chosen by hand\nCodePage = BIG5\nDefault=0411\n");

    // Written as it is, this value would add a second CodePage line, and the name in the next call
    // would read back as Bad. Both are refused, and CodePage stays BIG5.
    EXPECT_FALSE(settings.writeUserValue("Default", "0404\nCodePage=UTF-8"));
    EXPECT_FALSE(settings.writeUserValue("Bad=Name", "x"));
    EXPECT_EQ(settings.readUserValue("CodePage"), std::optional<std::string>("BIG5"));
    EXPECT_EQ(settings.systemLanguageCode(), "0411");

    LinuxSettings fresh((root / "new" / "Parvelin" / "KLVHollowmark.conf").string(), "C");
    // Two folder levels are missing here, so the write has to create them before the file.
    ASSERT_TRUE(fresh.writeUserValue("Default", "0804"));
    EXPECT_EQ(fresh.readUserValue("Default"), std::optional<std::string>("0804"));
}

// Codeset and modifier play no part: zh_TW.UTF-8 and zh_TW@x both give 0404. Chinese needs a
// territory from the table, so zh alone and zh_MO fall back to 0409 like other unmatched locales,
// whereas ja is enough for 0411.
TEST(LocaleLanguage, MapsTheChineseTerritoriesAndJapanese) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_TW.UTF-8", "0404"},
        {"zh_HK", "0404"},
        {"zh_CN.GB2312", "0804"},
        {"zh_SG.UTF-8", "0804"},
        {"ja_JP.UTF-8", "0411"},
        {"ja", "0411"},
        {"zh", "0409"},
        {"zh_MO", "0409"},
        {"en_US.UTF-8", "0409"},
        {"C", "0409"},
        {"", "0409"},
        {"de_DE@euro", "0409"},
        {"zh_TW@x", "0404"},
    };
    for (const auto& [locale, code] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(languageCodeForLocale(locale), code);
    }
}

TEST_F(ScratchFolder, InstancesCountPerFolderAndSession) {
    const std::string folder = (root / "run" / "quenvault").string();
    fs::create_directories(root / "run");
    InstanceRegistry first(folder, ":0");
    InstanceRegistry second(folder, ":0");
    // Same folder, other session: it starts at 1 again, so the session is part of what is counted.
    InstanceRegistry elsewhere(folder, ":1");
    EXPECT_EQ(first.registerAndCount(), std::optional<int>(1));
    EXPECT_EQ(second.registerAndCount(), std::optional<int>(2));
    EXPECT_EQ(first.registerAndCount(), std::optional<int>(2));  // counting again claims nothing more
    EXPECT_EQ(elsewhere.registerAndCount(), std::optional<int>(1));
    {
        // A slot lasts as long as its registry object. When this block ends the slot is free
        // again, so the next registry finds first and second and makes 3; a slot left behind would
        // make it 4.
        InstanceRegistry third(folder, ":0");
        EXPECT_EQ(third.registerAndCount(), std::optional<int>(3));
    }
    InstanceRegistry again(folder, ":0");
    EXPECT_EQ(again.registerAndCount(), std::optional<int>(3));  // the third's slot was given back

    // A folder the group or others may write is not used.
    for (const auto perms : {fs::perms::all, fs::perms::owner_all | fs::perms::group_all,
                             fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec}) {
        fs::create_directories(root / "open");
        // The modes are 0777, 0770 and 0730, set explicitly because the umask would trim them at
        // creation. Each lets the group write, the last without letting it read. The result is no
        // count at all, which differs from a count of zero.
        fs::permissions(root / "open", perms);
        InstanceRegistry shared((root / "open").string(), ":0");
        EXPECT_FALSE(shared.registerAndCount().has_value()) << static_cast<int>(perms);
    }
}

// A slot file someone else could have put there and holds (the group may
// write it) is not counted as a running instance, nor taken.
TEST_F(ScratchFolder, ASlotFileTheGroupMayWriteDoesNotCount) {
    const fs::path folder = root / "run" / "quenvault";
    fs::create_directories(folder);
    // The folder has to be private, or the rule about shared folders would refuse it and the slot
    // file would never be looked at.
    fs::permissions(folder, fs::perms::owner_all);
    // The name must match what the registry builds for a slot of session :0. With another name the
    // registry would never meet this file and the test would pass without testing anything.
    const fs::path slot = folder / "desktop@:0.0.lock";
    const int squatter = ::open(slot.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(squatter, 0);
    // fchmod is needed because open trims its mode by the umask: 0660 would become 0640 under 022,
    // and the group could not write.
    ASSERT_EQ(::fchmod(squatter, 0660), 0);
    // flock locks belong to the open file description, so this one also conflicts with a second
    // open in the same process. That lets one test process play several instances.
    ASSERT_EQ(::flock(squatter, LOCK_EX | LOCK_NB), 0);
    InstanceRegistry first(folder.string(), ":0");
    EXPECT_EQ(first.registerAndCount(), std::optional<int>(1));
    InstanceRegistry second(folder.string(), ":0");
    EXPECT_EQ(second.registerAndCount(), std::optional<int>(2));
    ::close(squatter);
}

// Two normal starts of the desktop program by one user in one session: the
// second is refused while the first runs, and allowed once it has ended.
TEST_F(ScratchFolder, SecondStartOfTheProgramIsRefusedWhileTheFirstRuns) {
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = savedRuntime != nullptr ? savedRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child inherits the XDG_RUNTIME_DIR set above, so both processes register in the same
    // folder. A real second process is used so that the slot is given back by its exit.
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The child leaves only through _exit. Returning would run the rest of the test and
        // TearDown a second time and delete the folder under the parent.
        LinuxProcessTable processes;
        const char counted = processes.registerInstance() == std::optional<int>(1) ? '1' : '?';
        // The byte carries the result and also says that the slot is now taken; without waiting
        // for it the parent might register first.
        if (::write(ready[1], &counted, 1) != 1) ::_exit(2);
        char ignored = 0;
        // Blocks until the parent writes, which keeps processes and its slot alive meanwhile.
        if (::read(release[0], &ignored, 1) < 0) ::_exit(2);
        ::_exit(0);
    }
    char counted = 0;
    ASSERT_EQ(::read(ready[0], &counted, 1), 1);
    EXPECT_EQ(counted, '1');

    test::MemoryFileSystem memoryFiles;
    memoryFiles.workRoot = (root / "work").string();
    test::MemorySettings settings;
    LinuxDiskAccessProbe probe;
    VirtualClock clock{1'760'000'000};
    {
        // Each block's process table gives its slot back at the closing brace, so the next start
        // again finds only the child and counts 2. That is one too many for a normal start but
        // allowed with RUNASTMP; a slot kept from this block would make 3 and refuse both.
        LinuxProcessTable processes;
        StartupPlatform platform{memoryFiles, settings, processes, probe, clock};
        EXPECT_TRUE(processEntry(platform, {}).refused);
    }
    {
        LinuxProcessTable processes;
        StartupPlatform platform{memoryFiles, settings, processes, probe, clock};
        EXPECT_FALSE(processEntry(platform, {"RUNASTMP"}).refused);  // the copy beside its launcher
    }
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    // Waiting for the child's end guarantees that its slot is free before the last start, which
    // then counts 1.
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    {
        LinuxProcessTable processes;
        StartupPlatform platform{memoryFiles, settings, processes, probe, clock};
        EXPECT_FALSE(processEntry(platform, {}).refused);
    }
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    if (savedRuntime != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(ScratchFolder, StartProgramPassesArgumentsAndFolderWithoutAShell) {
    LinuxProcessTable processes;
    // The argument would do harm if a shell read it.
    std::string argument = "RUNASTMP; touch injected";
    // The shell here is the program being started, not a helper: "sh" becomes $0 and the argument
    // $1, which printf writes as plain text. If startProgram built a command line for another
    // shell, the part after the semicolon would create injected. pwd shows which folder the
    // program began in.
    ASSERT_TRUE(processes.startProgram(
        "/bin/sh", {"-c", "pwd > started.txt; printf %s \"$1\" >> started.txt", "sh", argument}, root.string()));
    // startProgram does not wait for the program to finish, so the file is polled for up to 200
    // times 10 ms, about two seconds. The loop looks for the argument because the pwd line is
    // written first.
    for (int i = 0; i < 200 && get(root / "started.txt").find("RUNASTMP") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(get(root / "started.txt"), root.string() + "\n" + argument);
    EXPECT_FALSE(fs::exists(root / "injected"));
    // A program that cannot be executed must be reported to the caller, even where creating the
    // process itself worked.
    EXPECT_FALSE(processes.startProgram((root / "missing").string(), {}, root.string()));
}

}  // namespace
}  // namespace qv
