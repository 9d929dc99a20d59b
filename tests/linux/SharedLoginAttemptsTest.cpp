// The failed password attempts kept in the runtime folder: counted per plug
// instance, shared by programs counting at once, and a file that cannot be
// trusted counts for nothing.
#include "platform/linux/SharedLoginAttempts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs SharedLoginAttempts on a folder below the temporary directory and usbPlugKey on a made-up
// sysfs tree. The counter asks a lookup for the plug key of a device name and keeps lines of key
// and count in one file, through which separate objects see each other's failures. Tests change
// the lookup's map to play a new plug-in, or damage the file or folder before counting. The second
// fixture derives from the first for its temporary root and builds real keys from the tree's
// files.
constexpr const char* kSdb = "usb:1234:5678:SER1#boot.1.5";
// The part before '#' names the drive, the part after it the boot and the device number; a count
// belongs to the whole key.
constexpr const char* kSdc = "usb:1234:5678:SER2#boot.1.9";

// A file that cannot be opened reads as empty text, which the link check further down relies on
// when no such file was made.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Uses lstat so that a link shows its own mode, not its target's; the mask drops the file type
// bits.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class SharedLoginAttemptsTest : public ::testing::Test {
protected:
    // Clears what an earlier process with the same id may have left. folder_ is not made here, so
    // tests that don't create it also show that the counter makes it itself.
    SharedLoginAttemptsTest() {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~SharedLoginAttemptsTest() override { fs::remove_all(root_); }

    // One program's view of the folder; the drives' keys are the test's.
    SharedLoginAttempts program() {
        // Looks in keys_ at the time of the call, so a test can change a key under a living
        // object. The object refers to the fixture and must not outlive it.
        return SharedLoginAttempts(folder_.string(), [this](std::string_view name) -> std::optional<std::string> {
            const auto found = keys_.find(std::string(name));
            if (found == keys_.end()) return std::nullopt;
            return found->second;
        });
    }

    fs::path file() const { return folder_ / SharedLoginAttempts::kFileName; }

    // The process id and test name keep tests running at once apart. root_ has to be declared
    // before folder_, sys_ and bootId_, which are initialised from it.
    fs::path root_ = fs::temp_directory_path() / ("qv-attempts-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path folder_ = root_ / "quenvault";
    std::map<std::string, std::string> keys_{{"sdb", kSdb}, {"sdc", kSdc}};
};

TEST_F(SharedLoginAttemptsTest, CountsPerDriveInAPrivateFileAndASuccessClears) {
    SharedLoginAttempts attempts = program();
    EXPECT_EQ(attempts.failures("sdb"), 0u);
    // The second argument is the caller's own count so far; the result is one more than the larger
    // of that and the kept count. Below, 1 kept for sdc and 4 of the caller's give 5.
    EXPECT_EQ(attempts.recordFailure("sdb", 0), 1u);
    EXPECT_EQ(attempts.recordFailure("sdb", 0), 2u);
    EXPECT_EQ(attempts.recordFailure("sdc", 0), 1u);
    // The caller's own larger count is not lowered by a smaller kept one.
    EXPECT_EQ(attempts.recordFailure("sdc", 4), 5u);
    EXPECT_EQ(program().failures("sdb"), 2u) << "another program reads the same counts";
    EXPECT_EQ(program().failures("sdc"), 5u);

    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"login-attempts", "login-attempts.lock"})) << "no temporary file left";

    attempts.clear("sdb");
    EXPECT_EQ(attempts.failures("sdb"), 0u);
    EXPECT_EQ(attempts.failures("sdc"), 5u) << "only the drive that opened starts again";

    // A drive whose plug instance is not known is not counted here at all.
    EXPECT_EQ(attempts.failures("sdz"), std::nullopt);
    // No value is not the same as 0: 0 means a known drive without failures, no value means
    // nothing is counted for this name.
    EXPECT_EQ(attempts.recordFailure("sdz", 1), std::nullopt);
}

TEST_F(SharedLoginAttemptsTest, PluggingInAgainStartsAtZeroAndForgetsTheOldInstance) {
    SharedLoginAttempts attempts = program();
    attempts.recordFailure("sdb", 0);
    attempts.recordFailure("sdb", 0);
    attempts.recordFailure("sdb", 0);
    attempts.recordFailure("sdc", 0);
    ASSERT_EQ(attempts.failures("sdb"), 3u);

    keys_["sdb"] = "usb:1234:5678:SER1#boot.1.6";  // the next device number: plugged in again
    EXPECT_EQ(attempts.failures("sdb"), 0u);
    EXPECT_EQ(attempts.recordFailure("sdb", 0), 1u);
    const std::string text = readText(file());
    // Recording under the new key has to drop the old line of the same drive, or the file would
    // gain a line with every plug-in.
    EXPECT_EQ(text.find("boot.1.5"), std::string::npos) << text;
    EXPECT_EQ(attempts.failures("sdc"), 1u) << "another drive keeps its count";
}

TEST_F(SharedLoginAttemptsTest, ProgramsCountingAtOnceLoseNoFailure) {
    constexpr int kEach = 60;
    const auto count = [this] {
        SharedLoginAttempts attempts = program();
        // The caller's count is 0 each time, so a total of 120 can come only from the file. If
        // both threads read the same count before writing, one failure would be lost.
        for (int i = 0; i < kEach; ++i) attempts.recordFailure("sdb", 0);
    };
    std::thread first(count);
    std::thread second(count);
    first.join();
    second.join();
    EXPECT_EQ(program().failures("sdb"), 2u * kEach);
}

// What lies in the folder in place of a sound file: it is read for no more
// than it can be trusted for, the caller's own count holds, and the next
// failure leaves a sound file behind.
TEST_F(SharedLoginAttemptsTest, AFileThatCannotBeTrustedCountsForNothing) {
    const std::string sdb = kSdb;
    const std::string sdc = kSdc;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Also the base for the next result: with 2 failures of the caller's own, the larger of
        // the two plus one is expected.
        unsigned sdbBefore;  // what the damaged file still counts for sdb
        bool rootOnly = false;
    } cases[] = {
        {"damaged lines are left out",
         [&](const fs::path& f) {
             // Only the first sdb line counts, giving 2; the later 0 and the unfinished 1 must not
             // replace it, and sdc stays at 0 despite 9999 and -1. The explicit length 4 keeps the
             // zero bytes, at which a C string would end.
             writeText(f, "not a line at all\n" + sdb + " 2\n" + sdc + " 9999\n" + sdc + " -1\n" + "%zz#1 1\n" +
                              std::string("\0\0\0\n", 4) + sdb + " 0\n" + sdb + " 1");  // the last one cut short
         },
         2},
        {"larger than the bound",
         [&](const fs::path& f) {
             // Each line is sound by itself, so only the size can make the file count for nothing.
             std::string text;
             while (text.size() <= SharedLoginAttempts::kMaxFileBytes) text += sdb + " 2\n";
             writeText(f, text);
         },
         0},
        {"writable by others",
         [&](const fs::path& f) {
             writeText(f, sdb + " 2\n");
             fs::permissions(
                 f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
         },
         0},
        {"a link to another file",
         [&](const fs::path& f) {
             // The target lies in root_, outside the counter's folder, and holds a sound line;
             // only the link stands against it.
             writeText(f.parent_path().parent_path() / "elsewhere", sdb + " 2\n");
             fs::create_symlink(f.parent_path().parent_path() / "elsewhere", f);
         },
         0},
        {"another user's file",
         [&](const fs::path& f) {
             writeText(f, sdb + " 2\n");
             ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         },
         0, true},
        {"not a file", [&](const fs::path& f) { fs::create_directories(f / "inside"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0) continue;  // only root can give a file away
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Set outright because the mode of a new folder depends on the umask; with a private
        // folder, only the file can explain the result.
        fs::permissions(folder_, fs::perms::owner_all);
        c.make(file());
        SharedLoginAttempts attempts = program();
        EXPECT_EQ(attempts.failures("sdb"), c.sdbBefore);
        EXPECT_EQ(attempts.failures("sdc"), 0u);
        // The program counted two failures itself: the third is the third, whatever the file said.
        EXPECT_EQ(attempts.recordFailure("sdb", 2), std::max(c.sdbBefore, 2u) + 1);
        // The count of 3 was still returned, but it could not be stored, so the file checks don't
        // apply.
        if (fs::is_directory(file())) continue;  // nothing can be put in a folder's place
        struct stat st {};
        ASSERT_EQ(::lstat(file().c_str(), &st), 0);
        // lstat does not follow links, so this also shows that the link was replaced by a file of
        // its own.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(program().failures("sdb"), std::max(c.sdbBefore, 2u) + 1);
        // The new count in the link case is 3, so " 3" in the target would mean the write went
        // through the link.
        EXPECT_EQ(readText(root_ / "elsewhere").find(" 3"), std::string::npos) << "never written through a link";
    }
}

TEST_F(SharedLoginAttemptsTest, AFolderOthersShareIsClosedAndAnotherUsersIsNotUsed) {
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::all);
    EXPECT_EQ(program().recordFailure("sdb", 0), 1u);
    // A folder of the user's own is narrowed from 0777 and then used; one owned by somebody else
    // gives no value at all, below.
    EXPECT_EQ(modeOf(folder_), 0700u);

    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the folder away";
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(program().failures("sdb"), std::nullopt);
    EXPECT_EQ(program().recordFailure("sdb", 1), std::nullopt);
}

// A made-up sysfs: block device sdb under USB device 1-2, loop0 on no bus.
class UsbPlugKeyTest : public SharedLoginAttemptsTest {
protected:
    // The links in class/block lead to the device folders. From sdb the USB device is six levels
    // up, at 1-2, while loop0 has no folder with bus and device numbers above it.
    UsbPlugKeyTest() {
        usb_ = sys_ / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
        const fs::path block = usb_ / "1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
        fs::create_directories(block);
        fs::create_directories(sys_ / "devices/virtual/block/loop0");
        fs::create_directories(sys_ / "class/block");
        fs::create_symlink(block, sys_ / "class/block/sdb");
        fs::create_symlink(sys_ / "devices/virtual/block/loop0", sys_ / "class/block/loop0");
        // The root hub has numbers too: the drive's own device is the nearest.
        writeText(sys_ / "devices/pci0000:00/0000:00:14.0/usb1/busnum", "1\n");
        writeText(sys_ / "devices/pci0000:00/0000:00:14.0/usb1/devnum", "1\n");
        writeText(usb_ / "busnum", "1\n");
        writeText(usb_ / "devnum", "7\n");
        writeText(usb_ / "idVendor", "abcd\n");
        writeText(usb_ / "idProduct", "0123\n");
        writeText(usb_ / "serial", "0000123456\n");
        writeText(bootId_, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n");
    }
    std::optional<std::string> key(std::string_view name) const {
        return usbPlugKey(name, sys_.string(), bootId_.string());
    }
    // Cuts at the last '#', leaving what stays the same across plug-ins and boots.
    static std::string identity(const std::string& k) { return k.substr(0, k.rfind('#')); }

    fs::path sys_ = root_ / "sys";
    fs::path bootId_ = root_ / "boot_id";
    fs::path usb_;
};

TEST_F(UsbPlugKeyTest, TheDrivesIdentityWithItsBootAndDeviceNumber) {
    const std::optional<std::string> first = key("sdb");
    ASSERT_TRUE(first);
    // The line ends of the files are gone, and bus 1 with device 7 closes the key as ".1.7".
    EXPECT_EQ(*first, "usb:abcd:0123:0000123456#0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.1.7");

    writeText(usb_ / "devnum", "8\n");  // plugged in again
    const std::optional<std::string> again = key("sdb");
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *first);
    EXPECT_EQ(identity(*again), identity(*first));

    writeText(bootId_, "11111111-2222-3333-4444-555555555555\n");  // another boot, the same numbers
    // Back to 7, so that only the boot id differs from the first key.
    writeText(usb_ / "devnum", "7\n");
    EXPECT_NE(key("sdb"), first);

    fs::remove(usb_ / "serial");
    EXPECT_EQ(identity(key("sdb").value()), "usb:abcd:0123:port=1-2") << "without a serial number, its port";
}

TEST_F(UsbPlugKeyTest, NoKeyWithoutAUsbDeviceOrAPlainName) {
    for (const char* name : {"loop0", "sdx", "", "..", "sdb/..", "../sdb"}) {
        EXPECT_EQ(key(name), std::nullopt) << name;
    }
    writeText(usb_ / "devnum", "seven\n");
    EXPECT_EQ(key("sdb"), std::nullopt) << "a device number that is none";
    // Repaired first, so that the empty boot id is the only reason left for having no key.
    writeText(usb_ / "devnum", "7\n");
    writeText(bootId_, "");
    EXPECT_EQ(key("sdb"), std::nullopt) << "no boot id";
}

}  // namespace
}  // namespace qv
