// Discovery end to end: drives made with the emulator's create command in a
// folder, scanned through the emulator platform.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "device/Discovery.h"
#include "emulator/Cli.h"
#include "emulator/CommandLog.h"
#include "emulator/ImageDrive.h"
#include "platform/Clock.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

// Dates the folder an hour back, as if nothing had changed in it lately (the
// tree trusts a reading of the folder only when its entries had settled).
void settleFolder(const std::string& folder) {
#ifdef _WIN32
    // The library's last_write_time cannot set a folder's time here.
    const HANDLE handle = CreateFileW(std::filesystem::path(folder).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= 36'000'000'000ULL;  // an hour in 100 ns
    const FILETIME past{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &past));
    CloseHandle(handle);
#else
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
#endif
}

Config loadTestConfig() {
    auto loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    EXPECT_TRUE(loaded.config) << loaded.error;
    return loaded.config ? *loaded.config : Config{};
}

class EmulatedFolderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = qv::testing::makeTempFolder("qvdisc"); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::string image(const std::string& name) const { return folder_ + "/" + name; }

    // quenvault-emu create IMAGE --size 32M --log [options...]
    void create(const std::string& name, std::vector<std::string> options = {}) {
        std::vector<std::string> args{"create", image(name), "--size", "32M", "--allocation-unit", "1024", "--log"};
        args.insert(args.end(), options.begin(), options.end());
        std::ostringstream out, err;
        ASSERT_EQ(emu::runCli(args, config_, out, err), 0) << err.str();
    }

    // Gives the drive a Protected Area, left locked or opened.
    void addProtectedArea(const std::string& name, bool open) {
        auto drive = emu::ImageDrive::open(image(name), config_, nullptr);
        ASSERT_TRUE(drive);
        ASSERT_TRUE(drive
                        ->update([open](emu::DriveState& s) {
                            s.protectedArea = {1024, 16 * 1024};
                            s.freeArea = {17 * 1024, s.mediumSectors - 18 * 1024};
                            s.lockState = open ? 3 : 0;
                        })
                        .ok);
    }
    void openProtectedArea(const std::string& name) { addProtectedArea(name, true); }

    int inquiriesSent(const std::string& name) const {
        std::ifstream log(emu::logPath(image(name)));
        const std::string wanted = "op=" + std::string(emu::operationName(emu::Operation::VendorInquiry));
        int count = 0;
        for (std::string line; std::getline(log, line);) count += line.starts_with(wanted) ? 1 : 0;
        return count;
    }

    void discover(bool directDiskAccess) {
        EmulatorPlatform platform(folder_, config_);
        discoverWith(platform, directDiskAccess);
    }

    // One scan and fold through a platform that may outlive it, as the
    // window's does from rebuild to rebuild.
    void discoverWith(EmulatorPlatform& platform, bool directDiskAccess) {
        DiscoveryServices services{platform.tree(), platform.opener(), clock_, config_};
        scan_ = {};
        devices_ = {};
        scanDevices(services, directDiskAccess, scan_);
        foldDevices(scan_, devices_);
    }

    const DeviceEntry* entryNamed(const std::string& driveName) const {
        for (const DeviceEntry& e : devices_) {
            if (e.empty()) break;
            if (e.DriveName == driveName) return &e;
        }
        return nullptr;
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const DeviceEntry& e : devices_) {
            if (e.empty()) break;
            if (isSupportedDrive(e, config_)) names.push_back(e.DriveName);
        }
        return names;
    }

    Config config_ = loadTestConfig();
    VirtualClock clock_;
    std::string folder_;
    DeviceTable scan_{};
    DeviceTable devices_{};
};

// Both ways of reaching a unit: through its volume, or through its device path.
class EmulatedDiscoveryTest : public EmulatedFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    void discover() { EmulatedFolderTest::discover(GetParam()); }
};

TEST_P(EmulatedDiscoveryTest, CreatedDriveIsFoundFoldedAndSupported) {
    create("drive1.img");

    discover();

    ASSERT_EQ(listed(), std::vector<std::string>{"drive1"});
    const DeviceEntry& drive = *entryNamed("drive1");
    EXPECT_EQ(drive.DisplayLabel, "Disk (drive1) (Unknow)");
    EXPECT_EQ(drive.PublicDriveName, "drive1");
    EXPECT_EQ(drive.SecuredDriveName, "");
    EXPECT_EQ(drive.DriveId, "emu:drive1.img");
    EXPECT_EQ(drive.HandshakeLevel(), 2);
    EXPECT_EQ(inquiriesSent("drive1.img"), 1);

    // A locked Protected Area keeps its unit's name, as a removable disk
    // without a medium does, so the window can offer to unlock it.
    addProtectedArea("drive1.img", false);
    discover();

    ASSERT_EQ(listed(), std::vector<std::string>{"drive1"});
    EXPECT_EQ(entryNamed("drive1")->DisplayLabel, "Disk (drive1) (drive1.secured) ");
    EXPECT_EQ(entryNamed("drive1")->SecuredDriveName, "drive1.secured");
    EXPECT_EQ(entryNamed("drive1")->DriveId, "emu:drive1.img");  // the label changed; the id did not
    EXPECT_EQ(inquiriesSent("drive1.img"), 2);  // one more scan, still one unit asked

    openProtectedArea("drive1.img");
    discover();
    EXPECT_EQ(entryNamed("drive1")->SecuredDriveName, "drive1.secured");
}

TEST_P(EmulatedDiscoveryTest, ForeignAndSystemDisksAreLeftOut) {
    create("a-system.img", {"--kind", "system"});
    create("b-foreign.img", {"--kind", "foreign"});
    create("c-drive.img");

    discover();

    EXPECT_EQ(listed(), std::vector<std::string>{"c-drive"});
    EXPECT_EQ(inquiriesSent("a-system.img"), 0);
    EXPECT_TRUE(scan_[0].IsSystemDrive);
    EXPECT_EQ(entryNamed("a-system"), nullptr);
    EXPECT_EQ(inquiriesSent("b-foreign.img"), 2);  // a refused inquiry is asked once more
    ASSERT_NE(entryNamed("b-foreign"), nullptr);
    EXPECT_FALSE(entryNamed("b-foreign")->InquiryOk);
    EXPECT_EQ(entryNamed("b-foreign")->DisplayLabel, "Disk (b-foreign) ");
}

TEST_P(EmulatedDiscoveryTest, DrivesThatDoNotFitAreNotListed) {
    struct Case {
        std::string name;
        std::vector<std::string> options;
        bool listed;
    } cases[] = {
        {"other-model.img", {"--model", "QM528XT"}, false},
        {"version-1-1.img", {"--version", "1.1"}, false},
        {"version-1-2.img", {"--version", "1.2"}, true},
        {"version-0-9.img", {"--version", "0.9"}, false},
        {"flash-bit.img", {"--flash-bit"}, false},
        {"other-vendor.img", {"--usb-vendor", "0781"}, false},
        {"other-product.img", {"--usb-product", "0001"}, false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        create(c.name, c.options);
        if (c.listed) expected.push_back(std::filesystem::path(c.name).stem().string());
    }

    discover();

    EXPECT_EQ(listed(), expected);
    for (const Case& c : cases) EXPECT_EQ(inquiriesSent(c.name), 1) << c.name;
}

TEST_P(EmulatedDiscoveryTest, VanishedDriveIsUnplugged) {
    create("drive1.img");
    std::ostringstream out, err;
    ASSERT_EQ(emu::runCli({"fault", image("drive1.img"), "--vanish"}, config_, out, err), 0) << err.str();

    discover();

    EXPECT_TRUE(devices_[0].empty());
}

// A scan reads the folder once and opens one handle per volume and two per
// drive asked, so its image opens grow with the number of drives, not with
// its square; every drive is still found, with both its units.
TEST_P(EmulatedDiscoveryTest, AScanOpensEachImageAFewTimesHoweverManyDrives) {
    constexpr std::uint64_t kOpensPerDrive = 6;
    EmulatorPlatform platform(folder_, config_);
    std::vector<std::string> expected;
    for (const int drives : {1, 4, 12}) {
        while (static_cast<int>(expected.size()) < drives) {
            char name[16];
            std::snprintf(name, sizeof name, "drive%02zu", expected.size());
            create(std::string(name) + ".img");
            if (expected.size() % 2 == 0) openProtectedArea(std::string(name) + ".img");
            expected.push_back(name);
        }
        SCOPED_TRACE(std::to_string(drives) + " drives");
        const std::uint64_t before = emu::ImageDrive::opensSoFar();
        discoverWith(platform, GetParam());
        const std::uint64_t opens = emu::ImageDrive::opensSoFar() - before;

        EXPECT_LE(opens, kOpensPerDrive * static_cast<std::uint64_t>(drives));
        EXPECT_EQ(listed(), expected);
        EXPECT_EQ(entryNamed("drive00")->SecuredDriveName, "drive00.secured");
        EXPECT_EQ(entryNamed("drive00")->DisplayLabel, "Disk (drive00) (drive00.secured) ");
    }
}

// What one scan learned is not carried into the next: a platform kept from
// scan to scan sees drives plugged, pulled and opened in between, and outside
// a scan its opener resolves names against the folder as it is now.
TEST_P(EmulatedDiscoveryTest, EachScanSeesPlugsAndPullsSinceTheLast) {
    EmulatorPlatform platform(folder_, config_);
    create("drive1.img");
    discoverWith(platform, GetParam());
    ASSERT_EQ(listed(), std::vector<std::string>{"drive1"});
    EXPECT_EQ(entryNamed("drive1")->SecuredDriveName, "");

    create("drive2.img");
    openProtectedArea("drive1.img");
    discoverWith(platform, GetParam());
    EXPECT_EQ(listed(), (std::vector<std::string>{"drive1", "drive2"}));
    EXPECT_EQ(entryNamed("drive1")->SecuredDriveName, "drive1.secured");

    std::filesystem::remove(image("drive1.img"));
    EXPECT_FALSE(platform.emulatedTree().resolve("drive1"));
    EXPECT_FALSE(platform.opener().openVolume("drive1.secured", OpenMode::Commands));
    discoverWith(platform, GetParam());
    EXPECT_EQ(listed(), std::vector<std::string>{"drive2"});
    EXPECT_EQ(entryNamed("drive1"), nullptr);
}

// After a scan, each open and each session lock of a drive reads its one
// image, not the folder: what a run does to every listed drive in turn (hold
// it, open its units, ask its plug key) grows with the drives, not with their
// square, and the folder is read once for the whole run.
TEST_P(EmulatedDiscoveryTest, OpensAfterAScanReadOneImageNotTheFolder) {
    constexpr std::uint64_t kOpensPerDrive = 12;
    EmulatorPlatform platform(folder_, config_);
    std::vector<std::string> expected;
    for (const int drives : {1, 4, 16}) {
        while (static_cast<int>(expected.size()) < drives) {
            char name[16];
            std::snprintf(name, sizeof name, "drive%02zu", expected.size());
            create(std::string(name) + ".img");
            if (expected.size() % 2 == 0) addProtectedArea(std::string(name) + ".img", false);
            expected.push_back(name);
        }
        SCOPED_TRACE(std::to_string(drives) + " drives");
        discoverWith(platform, GetParam());  // the first command to a drive starts its log file
        settleFolder(folder_);               // a folder changed in this very tick is read again at every open
        discoverWith(platform, GetParam());
        ASSERT_EQ(listed(), expected);

        const std::uint64_t readingsBefore = platform.emulatedTree().folderReadings();
        const std::uint64_t opensBefore = emu::ImageDrive::opensSoFar();
        for (const std::string& name : expected) {
            const DeviceEntry& drive = *entryNamed(name);
            const DriveLockAttempt held = platform.locker().tryLock(LockTarget::Volume, drive.DriveName);
            EXPECT_EQ(held.state, DriveLockState::Taken) << name;
            EXPECT_TRUE(platform.opener().openVolume(drive.DriveName, OpenMode::Commands)) << name;
            EXPECT_TRUE(platform.opener().openDevicePath(EmulatorDeviceTree::devicePath(name + ".secured"))) << name;
            const bool hasArea = !drive.SecuredDriveName.empty();
            EXPECT_EQ(platform.opener().openVolume(name + ".secured", OpenMode::Commands) != nullptr, hasArea) << name;
            EXPECT_TRUE(platform.emulatedTree().plugKey(name)) << name;
        }
        const std::uint64_t opens = emu::ImageDrive::opensSoFar() - opensBefore;

        EXPECT_LE(opens, kOpensPerDrive * static_cast<std::uint64_t>(drives));
        EXPECT_EQ(platform.emulatedTree().folderReadings(), readingsBefore);
        EXPECT_FALSE(platform.opener().openVolume("drive99", OpenMode::Commands));  // unknown: read again
        EXPECT_EQ(platform.emulatedTree().folderReadings(), readingsBefore + 1);
    }
}

// A drive plugged, pulled or given a Protected Area after the scan is seen at
// the next open, also while the folder's time is old.
TEST_F(EmulatedFolderTest, OpensAfterAScanSeeTheFolderAsItIsNow) {
    const auto settle = [this] { settleFolder(folder_); };
    create("drive1.img");
    create("drive2.img");
    EmulatorPlatform platform(folder_, config_);
    discoverWith(platform, false);  // starts the drives' log files
    settle();
    discoverWith(platform, false);
    ASSERT_EQ(listed(), (std::vector<std::string>{"drive1", "drive2"}));

    EXPECT_FALSE(platform.opener().openVolume("drive1.secured", OpenMode::Commands));
    addProtectedArea("drive1.img", false);
    EXPECT_TRUE(platform.opener().openVolume("drive1.secured", OpenMode::Commands));

    std::ostringstream out, err;
    ASSERT_EQ(emu::runCli({"fault", image("drive2.img"), "--vanish"}, config_, out, err), 0) << err.str();
    EXPECT_FALSE(platform.opener().openVolume("drive2", OpenMode::Commands));
    EXPECT_FALSE(platform.emulatedTree().plugKey("drive2"));

    create("drive3.img");
    settle();
    EXPECT_TRUE(platform.opener().openVolume("drive3", OpenMode::Commands));
    ASSERT_EQ(emu::runCli({"fault", image("drive2.img"), "--clear"}, config_, out, err), 0) << err.str();
    EXPECT_TRUE(platform.opener().openVolume("drive2", OpenMode::Commands));  // back, though not read since
    std::filesystem::remove(image("drive1.img"));
    settle();
    EXPECT_FALSE(platform.opener().openVolume("drive1", OpenMode::Commands));
    EXPECT_FALSE(platform.emulatedTree().resolve("drive1.secured"));
}

INSTANTIATE_TEST_SUITE_P(Access, EmulatedDiscoveryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DevicePath" : "Volume"; });

TEST_F(EmulatedFolderTest, OpenerReachesTheSecuredVolumeOnlyWhenTheDriveHasAProtectedArea) {
    create("drive1.img");
    create("other.img", {"--kind", "foreign"});
    EmulatorPlatform platform(folder_, config_);
    struct Case {
        const char* name;
        bool opensWithoutArea;
        bool opensWithArea;  // locked or not
    } cases[] = {
        {"drive1", true, true},
        {"drive1.secured", false, true},
        {"emudisk:drive1.secured", true, true},  // the device is always there
        {"other", true, true},
        {"other.secured", false, false},  // a foreign disk has one unit
        {"emudisk:other.secured", false, false},
        {"emudisk:", false, false},
        {"", false, false},
        {"../drive1", false, false},
    };
    for (int stage = 0; stage < 3; ++stage) {
        if (stage == 1) addProtectedArea("drive1.img", false);
        if (stage == 2) openProtectedArea("drive1.img");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " stage " + std::to_string(stage));
            const bool opens = platform.opener().openVolume(c.name, OpenMode::Commands) != nullptr;
            EXPECT_EQ(opens, stage == 0 ? c.opensWithoutArea : c.opensWithArea);
        }
    }
}

TEST(EmulatorFolder, OptionWinsOverTheEnvironment) {
    qv::testing::setEnvironment(kEmulatorDirVariable, "/from/env");
    EXPECT_EQ(emulatorFolder(std::string_view("/from/option")), "/from/option");
    EXPECT_EQ(emulatorFolder(std::string_view("")), "/from/env");
    EXPECT_EQ(emulatorFolder(std::nullopt), "/from/env");
    qv::testing::unsetEnvironment(kEmulatorDirVariable);
    EXPECT_EQ(emulatorFolder(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qv
