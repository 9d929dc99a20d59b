// Which configuration file a program reads: from an installed layout none for
// real drives (the helper holds it) and the public emulator file for emulated
// ones, else the named or the neighbouring file for both; a file others may
// write or that belongs to another user is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ConfigFile.h"
#include "tests/support/ConfigText.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

using testing::configWithProduct;

// Gives each test its own folder tree. The configuration files differ in their product id, so the
// id of a loaded configuration tells which file was read.
class ConfigLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root = fs::temp_directory_path() / ("qv-config-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left behind.
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        put(root / "named.conf", configWithProduct("AAAA"));
    }
    void TearDown() override { fs::remove_all(root); }
    static void put(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        // Sets the exact mode, whatever the umask of the run allows. A umask that leaves group or
        // others the right to write could otherwise get the file refused for a reason the test
        // does not mean. The stream above is a temporary, so the file is already written and
        // closed here.
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    std::string bin() const { return (root / "bin").string(); }
    std::string named() const { return (root / "named.conf").string(); }
    fs::path root;
};

TEST_F(ConfigLookup, InstalledProgramReadsNoDriveConfigurationAndOnlyTheEmulatorFileForEmulatedDrives) {
    const fs::path emulator = root / "share" / "quenvault" / "emulator.conf";
    put(emulator, configWithProduct("1111"));
    // Neither the named file nor one beside the program, nor a leftover of the
    // old layout, stands in for the configuration only the helper may read.
    put(root / "share" / "quenvault" / "quenvault.conf", configWithProduct("3333"));
    put(root / "bin" / "quenvault.conf", configWithProduct("2222"));
    const std::string namedFile = named();
    // A named file, an empty name and no name at all must give the same result in an installed
    // layout.
    for (const char* environment : {namedFile.c_str(), "", static_cast<const char*>(nullptr)}) {
        const ConfigLoadResult drives = loadConfigFor(bin(), environment);
        EXPECT_FALSE(drives.config);
        EXPECT_TRUE(drives.installed);
        // The missing configuration is not reported as an error here; installed is what tells the
        // caller why there is none.
        EXPECT_EQ(drives.error, "");

        const ConfigLoadResult emulated = loadEmulatorConfigFor(bin(), environment);
        ASSERT_TRUE(emulated.config) << emulated.error;
        EXPECT_TRUE(emulated.installed);
        EXPECT_EQ(emulated.config->usbProductId, "1111");
        EXPECT_EQ(emulated.path, emulator.string());
    }
}

TEST_F(ConfigLookup, ProgramOutsideAnInstalledLayoutTakesTheNamedThenTheNeighbouringFile) {
    put(root / "bin" / "quenvault.conf", configWithProduct("2222"));
    // Both files exist at this point, so the id AAAA shows that the named one goes first.
    ConfigLoadResult loaded = loadConfigFor(bin(), named().c_str());
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_FALSE(loaded.installed);
    EXPECT_EQ(loaded.config->usbProductId, "AAAA");
    // Its emulated drives use the same file.
    loaded = loadEmulatorConfigFor(bin(), named().c_str());
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_FALSE(loaded.installed);
    EXPECT_EQ(loaded.config->usbProductId, "AAAA");

    // An empty name counts as no name and is not tried as a path.
    loaded = loadConfigFor(bin(), "");
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(loaded.config->usbProductId, "2222");

    fs::remove(root / "bin" / "quenvault.conf");
    loaded = loadConfigFor(bin(), nullptr);
    EXPECT_FALSE(loaded.config);
    // With nothing left to read, the message has to mention the variable that can name a file.
    EXPECT_NE(loaded.error.find("QUENVAULT_CONFIG"), std::string::npos) << loaded.error;
}

TEST_F(ConfigLookup, RefusesFilesOthersMayWriteOrThatAreNoRegularFile) {
    const fs::path installed = root / "share" / "quenvault" / "emulator.conf";
    put(installed, configWithProduct("1111"));
    // Added to the existing mode. Replacing the mode would also take away the owner's right to
    // read, and the file could then fail for another reason.
    fs::permissions(installed, fs::perms::others_write, fs::perm_options::add);
    ConfigLoadResult loaded = loadEmulatorConfigFor(bin(), nullptr);
    EXPECT_FALSE(loaded.config);
    EXPECT_NE(loaded.error.find("others may write it"), std::string::npos) << loaded.error;

    // Without the emulator file the layout no longer counts as installed, although its share
    // folder remains, so the next call turns to the file beside the program.
    fs::remove(installed);
    // A folder in place of the file: the name exists, but it is not something to read a
    // configuration from.
    fs::create_directories(root / "bin" / "quenvault.conf");
    loaded = loadConfigFor(bin(), nullptr);
    EXPECT_FALSE(loaded.config);
    EXPECT_NE(loaded.error.find("not a regular file"), std::string::npos) << loaded.error;
}

TEST_F(ConfigLookup, RefusesAFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path file = root / "bin" / "quenvault.conf";
    put(file, configWithProduct("2222"));
    // Any owner other than the running user would do. The mode stays acceptable and root can still
    // read the file, so the owner is the one thing left to refuse.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    const ConfigLoadResult loaded = loadConfigFor(bin(), nullptr);
    EXPECT_FALSE(loaded.config);
    EXPECT_NE(loaded.error.find("another user"), std::string::npos) << loaded.error;
}

}  // namespace
}  // namespace qv
