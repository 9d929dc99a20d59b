// The installer end to end on an emulated drive: the Free Area's unit is
// formatted as the format dialog does it, then the installer opens, locks and
// fills it with standard block commands only.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "FatToolChecks.h"
#include "FormatTestSupport.h"
#include "app/DeviceProgramInstaller.h"
#include "app/DriveConfigFile.h"
#include "emulator/ImageDrive.h"
#include "format/DirectoryEntries.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatedHandle.h"
#include "setup/FormatBindings.h"

namespace qv {
namespace {

constexpr std::uint32_t kInstallerFreeSectors = 0x10000;  // 32 MiB: FAT16
constexpr std::uint32_t kInstallerAllocationUnit = 1024;
constexpr std::string_view kFreeUnitName = "/dev/emulated-free";

// An emulated drive whose Free Area's unit is formatted as the format dialog
// does it, reached through an opener that knows that one unit.
class InstallerOnEmulatedDrive : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
        ASSERT_TRUE(loaded.config) << loaded.error;
        config_ = *loaded.config;
        path = scratch_.dir() + "/drive.img";
        emu::CreateOptions create;
        create.sizeBytes = (std::uint64_t{kInstallerFreeSectors} + kInstallerAllocationUnit) * 512;
        create.allocationUnit = kInstallerAllocationUnit;
        ASSERT_TRUE(emu::createDrive(path, create, config_).ok);
        opener = std::make_unique<EmulatedDeviceOpener>(
            config_, [this](std::string_view name) -> std::optional<EmulatedDeviceOpener::Target> {
                if (name != kFreeUnitName) return std::nullopt;
                return EmulatedDeviceOpener::Target{path, emu::Unit::Free};
            });
        auto handle = opener->openVolume(kFreeUnitName, OpenMode::Commands);
        ASSERT_TRUE(handle);
        CommandContext ctx{*handle, clock, config_};
        ASSERT_TRUE(
            format::TFm_Format::doFormatFAT16SCSIWRITE(ctx, format::kFreeAreaLabel, kInstallerFreeSectors).ok());
    }

    format::testing::ImageFile scratch_{1};
    Config config_;
    const Config& config = config_;
    std::string path;
    std::unique_ptr<EmulatedDeviceOpener> opener;
    VirtualClock clock{1'760'000'000};
};

TEST_F(InstallerOnEmulatedDrive, PlacesTheFileOnAnEmulatedFreeArea) {
    std::vector<std::uint8_t> program(90'000);
    for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
    format::MemoryProgramFile file(program, 1'700'000'000);
    DeviceProgramInstaller installer(*opener, clock, config, file, 0);

    EXPECT_FALSE(installer.copyProgramFile("/dev/elsewhere", format::kProgramFileName));
    EXPECT_FALSE(installer.copyProgramFile(std::string(kFreeUnitName), "other.exe"));
    ASSERT_TRUE(installer.copyProgramFile(std::string(kFreeUnitName), format::kProgramFileName));
    // The root folder now holds the file: a second copy is refused.
    EXPECT_FALSE(installer.copyProgramFile(std::string(kFreeUnitName), format::kProgramFileName));

    // The Free Area begins at the medium's first sector; 90,000 bytes take 176 one-sector clusters.
    format::testing::checkVolumeWithTools(path, {std::string(format::kFreeAreaLabel), program, {}, 176, 64991});
}

// A WRITE(10) of the copy that the drive acknowledges but does not carry out
// is found by the read-back and written again: the file on the Free Area is
// the program, byte for byte, and the volume is clean.
TEST_F(InstallerOnEmulatedDrive, ALostWriteOfTheCopyIsWrittenAgain) {
    const std::vector<std::uint8_t> program(20'000, 0x5A);
    format::MemoryProgramFile file(program, 1'700'000'000);
    DeviceProgramInstaller installer(*opener, clock, config, file, 0);
    for (const std::uint32_t nth : {1u, 2u}) {  // the file's data, then its first FAT sector
        SCOPED_TRACE(nth);
        std::string error;
        const auto drive = emu::ImageDrive::open(path, config, &error);
        ASSERT_TRUE(drive) << error;
        ASSERT_TRUE(drive
                        ->update([nth](emu::DriveState& s) {
                            s.faults.dropOperationActive = true;
                            s.faults.dropOperation = static_cast<std::uint8_t>(emu::Operation::Write10);
                            s.faults.dropCountdown = nth;
                        })
                        .ok);
        ASSERT_TRUE(installer.copyProgramFile(std::string(kFreeUnitName), format::kProgramFileName));
        EXPECT_FALSE(installer.lastWriteFailure());
        EXPECT_FALSE(drive->snapshot()->faults.dropOperationActive) << "the dropped write came";
        format::testing::checkVolumeWithTools(
            path, {std::string(format::kFreeAreaLabel), program, {}, std::nullopt, std::nullopt});
        // Formatted afresh for the next case.
        auto handle = opener->openVolume(kFreeUnitName, OpenMode::Commands);
        ASSERT_TRUE(handle);
        CommandContext ctx{*handle, clock, config_};
        ASSERT_TRUE(
            format::TFm_Format::doFormatFAT16SCSIWRITE(ctx, format::kFreeAreaLabel, kInstallerFreeSectors).ok());
    }
}

// An installed program holds the drive configuration only in memory (the
// helper handed it over): the quenvault.conf beside the program is written
// from there, and reads back on the Free Area as that very configuration.
TEST_F(InstallerOnEmulatedDrive, PlacesTheConfigurationHeldInMemoryBesideTheProgram) {
    const std::vector<std::uint8_t> program(4'000, 0x4D);
    format::MemoryProgramFile file(program, 1'700'000'000);
    const std::unique_ptr<format::ProgramFileSource> configCopy = driveConfigFileFromMemory(config, 1'700'000'000);
    DeviceProgramInstaller installer(*opener, clock, config, file, 0, configCopy.get());
    ASSERT_TRUE(installer.copyProgramFile(std::string(kFreeUnitName), format::kProgramFileName));

    std::string text = configFileText(config);
    const ConfigParseResult readBack = parseConfig(text, "quenvault.conf");
    ASSERT_TRUE(readBack.config) << readBack.error;
    EXPECT_TRUE(std::ranges::equal(readBack.config->aesKey.span(), config.aesKey.span()));
    EXPECT_TRUE(std::ranges::equal(readBack.config->handshakeResponse.span(), config.handshakeResponse.span()));
    // The tools give back exactly that text beside the program.
    format::testing::checkVolumeWithTools(
        path, {std::string(format::kFreeAreaLabel), program, std::vector<std::uint8_t>(text.begin(), text.end()),
               std::nullopt, std::nullopt});
    secureWipe(text);
}

}  // namespace
}  // namespace qv
