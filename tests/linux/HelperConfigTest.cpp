// Which drive configuration the helper reads: the installed helper prefers the
// system's file, a helper elsewhere the copy of its own tree; running as root
// it takes only a file root owns and nobody else may write, and a refused file
// is never passed over for another one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "helper/HelperConfig.h"
#include "tests/support/ConfigText.h"

namespace qv::helper {
namespace {
namespace fs = std::filesystem;

std::string withProduct(const std::string& product) { return testing::configWithProduct(product); }

class HelperConfigLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qv-helper-config-" + std::to_string(getpid()));
        fs::remove_all(root);
        helper = (root / "usr" / "libexec" / "quenvault-helper").string();
        system = (root / "etc" / "quenvault" / "quenvault.conf").string();
        put(system, withProduct("E7C0"), 0600);
        put(root / "usr" / "share" / "quenvault" / "quenvault.conf", withProduct("5A2E"), 0644);
        put(helper, "", 0755);
    }
    void TearDown() override { fs::remove_all(root); }
    static void put(const fs::path& path, const std::string& text, mode_t mode) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    fs::path root;
    std::string helper;
    std::string system;
};

TEST_F(HelperConfigLookup, OnlyTheInstalledHelperTakesTheSystemFileFirst) {
    const std::vector<std::string> installed = configCandidates(helper, helper, system);
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.front(), system);
    // A helper anywhere else (the build tree, a staged install) never reads it.
    for (const std::string& elsewhere : {(root / "build" / "helper" / "quenvault-helper").string(),
                                         (root / "usr" / "libexec" / "other-helper").string()}) {
        for (const std::string& candidate : configCandidates(elsewhere, helper, system))
            EXPECT_NE(candidate, system) << elsewhere;
    }

    ConfigLoadResult loaded = loadHelperConfig(helper, ::geteuid() == 0, helper, system);
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(loaded.config->usbProductId, "E7C0");
    EXPECT_EQ(loaded.path, system);

    // Without the system's file the installed helper falls back to its tree's copy.
    fs::remove(system);
    loaded = loadHelperConfig(helper, ::geteuid() == 0, helper, system);
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(loaded.config->usbProductId, "5A2E");
}

TEST_F(HelperConfigLookup, ASystemFileOthersMayWriteIsRefusedNotPassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "the ownership check applies to a helper running as root";
    for (const mode_t mode : {mode_t{0620}, mode_t{0602}}) {
        ASSERT_EQ(::chmod(system.c_str(), mode), 0);
        const ConfigLoadResult loaded = loadHelperConfig(helper, true, helper, system);
        EXPECT_FALSE(loaded.config) << std::oct << mode;
        EXPECT_EQ(loaded.path, system);
        EXPECT_NE(loaded.error.find("writable by root only"), std::string::npos) << loaded.error;
    }
    ASSERT_EQ(::chmod(system.c_str(), 0600), 0);
    ASSERT_EQ(::chown(system.c_str(), 65534, 0), 0);
    const ConfigLoadResult loaded = loadHelperConfig(helper, true, helper, system);
    EXPECT_FALSE(loaded.config);
    EXPECT_NE(loaded.error.find("must belong to root"), std::string::npos) << loaded.error;
}

}  // namespace
}  // namespace qv::helper
