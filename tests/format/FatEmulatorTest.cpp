// Formatting through the real sector writers on an emulated drive: the vendor
// sector write addressed by area selector, and standard block writes on the
// unit of each area. The areas are then cut out of the medium and checked
// with the system's FAT tools.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "FatToolChecks.h"
#include "FormatTestSupport.h"
#include "device/VendorCommands.h"
#include "emulator/ImageDrive.h"
#include "format/FatLayout.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatedHandle.h"
#include "setup/FormatBindings.h"

namespace qv::format {
namespace {

// Free Area of 32 MiB (FAT16), Protected Area of 68 MiB (FAT32 in either binding).
constexpr std::uint32_t kFreeSectors = 0x10000;
constexpr std::uint32_t kProtectedSectors = 0x22000;
constexpr std::uint32_t kAllocationUnit = 1024;
// The extra allocation unit at the end becomes the security area in SetUp: 65,536 + 139,264 +
// 1,024 = 205,824 sectors in all.
constexpr std::uint32_t kMediumSectors = kFreeSectors + kProtectedSectors + kAllocationUnit;
constexpr std::uint8_t kVendorCommandSet = 2;  // the emulator's vendor tag position
constexpr std::uint8_t kHandshakeLevel = 2;

// i * 13 repeats every 256 bytes, so the shift adds one more per 2 KiB to tell blocks apart: byte
// 0 is 0, byte 2,048 is 1. A block read back from the wrong 2 KiB stretch then fails the
// comparison. The whole pattern repeats after 512 KiB, which is more than the tests here ask for.
std::vector<std::uint8_t> programBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
    return v;
}

class FatOnEmulatedDrive : public ::testing::Test {
protected:
    // Builds a fresh drive image for each test. A failed ASSERT here returns at once, and
    // GoogleTest then skips the test body, so the tests can rely on the image, its areas and
    // config_ being in place.
    void SetUp() override {
        auto loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
        ASSERT_TRUE(loaded.config) << loaded.error;
        config_ = std::move(*loaded.config);
        // The one-sector image itself is not used, only its folder. The member keeps the object
        // alive as long as the drive image inside that folder is needed.
        dir_ = std::make_unique<testing::ImageFile>(1);  // a scratch folder
        imagePath_ = dir_->dir() + "/drive.img";

        emu::CreateOptions options;
        options.sizeBytes = std::uint64_t{kMediumSectors} * 512;
        options.allocationUnit = kAllocationUnit;
        options.handshakeLevel = kHandshakeLevel;
        const auto created = emu::createDrive(imagePath_, options, config_);
        ASSERT_TRUE(created.ok) << created.error;

        // Split the drive and unlock the Protected Area, as a setup and a login would.
        std::string error;
        auto drive = emu::ImageDrive::open(imagePath_, config_, &error);
        ASSERT_TRUE(drive) << error;
        // The state is edited directly, without commands. Each area is a start and a sector count,
        // and they must follow each other without gap or overlap: 0, 65,536 and 204,800, the last
        // ending at 205,824, the size of the medium.
        const auto changed = drive->update([](emu::DriveState& s) {
            s.freeArea = {0, kFreeSectors};
            s.protectedArea = {kFreeSectors, kProtectedSectors};
            s.securityArea = {kFreeSectors + kProtectedSectors, kAllocationUnit};
            s.lockState = 3;
        });
        ASSERT_TRUE(changed.ok) << changed.error;

        device_.CommandSetIndex = kVendorCommandSet;
        // This must be the level the drive was created with above, so both take it from the same
        // constant.
        device_.DeviceInfo[3] = kHandshakeLevel;
    }

    std::unique_ptr<EmulatedHandle> open(emu::Unit unit) {
        return EmulatedHandle::open(imagePath_, unit, OpenMode::Commands, config_);
    }

    // Copies sectors [start, start + count) of the medium into an image of their own.
    std::unique_ptr<testing::ImageFile> cutOut(std::uint32_t start, std::uint32_t count) {
        std::string error;
        auto drive = emu::ImageDrive::open(imagePath_, config_, &error);
        // ASSERT cannot be used in a function that returns a value, so a failed open is recorded
        // and execution goes on. The loop condition tests drive again for that reason, and the
        // caller still gets an image, with nothing copied into it.
        EXPECT_TRUE(drive) << error;
        auto out = std::make_unique<testing::ImageFile>(count);
        auto writer = out->writer();
        std::vector<std::uint8_t> chunk(128 * 512);
        for (std::uint32_t at = 0; drive && at < count; at += 128) {
            // The last chunk may be shorter, so neither the read nor the write passes the end of
            // the range. Both areas here are multiples of 128 sectors: 1,088 chunks for the
            // Protected Area and 512 for the Free Area.
            const std::uint32_t n = std::min<std::uint32_t>(128, count - at);
            const auto part = std::span(chunk).first(std::size_t{n} * 512);
            // The read is offset by start and the write is not, so the area's first sector becomes
            // sector 0 of the new image, where the FAT tools look for the boot sector.
            EXPECT_TRUE(drive->readMedium(start + at, part));
            EXPECT_TRUE(writer.write(at, part));
        }
        return out;
    }

    // EXPECT keeps the loop going, so one run lists every refused command. The log is reached
    // through the handle, so call this before the handle is released.
    void expectNoRefusedCommand(const EmulatedHandle& handle) {
        for (const auto& entry : handle.commandLog()) {
            EXPECT_TRUE(entry.accepted) << entry.toLine();
        }
    }

    Config config_;
    std::unique_ptr<testing::ImageFile> dir_;
    std::string imagePath_;
    DeviceEntry device_;
    VirtualClock clock_;
};

TEST_F(FatOnEmulatedDrive, AreaBindingFormatsBothAreasInOneSession) {
    // One handle on the Free unit serves both areas, because this binding picks the area by the
    // selector argument and not by the unit.
    auto handle = open(emu::Unit::Free);
    ASSERT_TRUE(handle);
    CommandContext ctx{*handle, clock_, config_};
    const auto program = programBytes(90'000);
    MemoryProgramFile file(program, 1'700'000'000);
    std::vector<std::uint32_t> widths;
    FormatOptions options;
    // Both formats share these options and append to the same vector, hence the three steps appear
    // twice in the expected list.
    options.progress = [&widths](std::uint32_t done, std::uint32_t total) {
        EXPECT_EQ(total, kBuildProgressSteps);
        widths.push_back(done);
    };
    options.programFile = &file;

    RunHandshake(ctx, device_, 0x80);
    const auto protectedResult = TFm_Partition::doFormatFAT32(ctx, device_, kProtectedLabel, 0, kProtectedSectors,
                                                              kProtectedAreaSelector, options);
    const auto freeResult =
        TFm_Partition::doFormatFAT16(ctx, device_, kFreeAreaLabel, kFreeSectors, kFreeAreaSelector, options);
    // The closing handshake comes before the results are asserted: a failed ASSERT returns at once
    // and would skip it.
    RunHandshake(ctx, device_, 0x81);
    ASSERT_TRUE(protectedResult.ok());
    ASSERT_TRUE(freeResult.ok());
    EXPECT_EQ(widths, (std::vector<std::uint32_t>{50, 70, 90, 50, 70, 90}));
    expectNoRefusedCommand(*handle);
    handle.reset();

    const auto protectedLayout = planFatLayout(FatType::Fat32, Binding::Area, kProtectedSectors);
    // The one used cluster is the FAT32 root directory. It leaves no room for the program file,
    // although the options passed for this area name one: the file belongs on the Free Area.
    testing::VolumeExpectation protectedVolume{std::string(kProtectedLabel), {}, {}, 1, protectedLayout->clusterCount};
    testing::checkVolumeWithTools(cutOut(kFreeSectors, kProtectedSectors)->path(), protectedVolume);

    // 90,000 bytes take 176 one-sector clusters.
    testing::VolumeExpectation freeVolume{std::string(kFreeAreaLabel), program, {}, 176, 64991};
    testing::checkVolumeWithTools(cutOut(0, kFreeSectors)->path(), freeVolume);
}

// No handshake and no selector here: the unit chosen at open decides which area is written, and
// sectors count from the start of that area.
TEST_F(FatOnEmulatedDrive, VolumeBindingFormatsEachAreaOnItsOwnUnit) {
    {
        auto secured = open(emu::Unit::Secured);
        ASSERT_TRUE(secured);
        CommandContext ctx{*secured, clock_, config_};
        ASSERT_TRUE(TFm_Format::doFormatFAT32SCSIWRITE(ctx, kProtectedLabel, kProtectedSectors).ok());
        expectNoRefusedCommand(*secured);
    }
    {
        auto freeUnit = open(emu::Unit::Free);
        ASSERT_TRUE(freeUnit);
        CommandContext ctx{*freeUnit, clock_, config_};
        ASSERT_TRUE(TFm_Format::doFormatFAT16SCSIWRITE(ctx, kFreeAreaLabel, kFreeSectors).ok());
        expectNoRefusedCommand(*freeUnit);
    }
    // Plan with the binding that wrote the volume. At this size the area binding uses one-sector
    // clusters and the volume binding two-sector ones, so the cluster counts differ.
    const auto layout = planFatLayout(FatType::Fat32, Binding::Volume, kProtectedSectors);
    testing::checkVolumeWithTools(cutOut(kFreeSectors, kProtectedSectors)->path(),
                                  {std::string(kProtectedLabel), {}, {}, 1, layout->clusterCount});
    // No cluster is in use, since a FAT16 root directory lies outside the data clusters. The total
    // is 65,535 declared sectors less 544 before the first cluster: 64,991.
    testing::checkVolumeWithTools(cutOut(0, kFreeSectors)->path(), {std::string(kFreeAreaLabel), {}, {}, 0, 64991});
}

// 8 GiB + 1 MiB: the area binding clears its fixed 65,536 sectors, and the
// aligned layout leaves FAT entries for fewer clusters than the area holds.
// The Free Area begins at the medium's first sector, so the image itself is checked.
TEST(FatOnLargeEmulatedDrive, FreeAreaThroughBothBindings) {
    constexpr std::uint32_t kFree = 0x1000800;
    auto loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    ASSERT_TRUE(loaded.config) << loaded.error;
    const Config& config = *loaded.config;
    testing::ImageFile scratch(1);
    const std::string path = scratch.dir() + "/large.img";
    emu::CreateOptions create;
    // The sum must be widened before the multiplication: 16,780,288 * 512 is about 8 GiB, and in
    // 32 bits it would wrap to 1.5 MiB.
    create.sizeBytes = (std::uint64_t{kFree} + kAllocationUnit) * 512;
    create.allocationUnit = kAllocationUnit;
    create.handshakeLevel = kHandshakeLevel;
    ASSERT_TRUE(emu::createDrive(path, create, config).ok);
    VirtualClock clock;
    DeviceEntry device;
    device.CommandSetIndex = kVendorCommandSet;
    device.DeviceInfo[3] = kHandshakeLevel;

    const auto program = programBytes(300'000);
    MemoryProgramFile file(program, 1'700'000'000);
    FormatOptions options;
    options.programFile = &file;
    // Old data in the last cleared chunk, beyond the system area, and that
    // chunk's write lost (the 512th of 128 sectors): the read-back finds it.
    constexpr std::uint32_t kLastZeroChunk = 0x10000 - 128;
    {
        // Opening with both in and out keeps the existing image; out alone would truncate it.
        std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(std::streamoff{kLastZeroChunk} * 512);
        const std::vector<char> junk(128 * 512, static_cast<char>(0xA5));
        image.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        std::string error;
        const auto drive = emu::ImageDrive::open(path, config, &error);
        ASSERT_TRUE(drive) << error;
        ASSERT_TRUE(drive
                        ->update([](emu::DriveState& s) {
                            s.faults.dropOperationActive = true;
                            s.faults.dropOperation = static_cast<std::uint8_t>(emu::Operation::WriteSectors);
                            // 65,536 sectors in chunks of 128 make 512 writes, the last starting
                            // at sector 65,408. The count holds only while the clearing comes
                            // first and keeps this chunk size.
                            s.faults.dropCountdown = 512;
                        })
                        .ok);
    }
    {
        auto handle = EmulatedHandle::open(path, emu::Unit::Free, OpenMode::Commands, config);
        ASSERT_TRUE(handle);
        CommandContext ctx{*handle, clock, config};
        RunHandshake(ctx, device, 0x80);
        // Success is expected despite the lost write; the check below then shows that the chunk
        // was cleared after all.
        ASSERT_TRUE(
            TFm_Partition::doFormatFAT32(ctx, device, kFreeAreaLabel, 0, kFree, kFreeAreaSelector, options).ok());
        RunHandshake(ctx, device, 0x81);
    }
    {
        std::ifstream image(path, std::ios::binary);
        image.seekg(std::streamoff{kLastZeroChunk} * 512);
        // Filled with ones so that a short or failed read cannot pass as a cleared chunk.
        std::vector<char> chunk(128 * 512, 1);
        image.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](char b) { return b == 0; })) << "old data left";
    }
    const auto areaLayout = planFatLayout(FatType::Fat32, Binding::Area, kFree);
    // 300,000 bytes in 8 KiB clusters: 37, plus the root directory's.
    testing::checkVolumeWithTools(path, {std::string(kFreeAreaLabel), program, {}, 38, areaLayout->clusterCount});
    {
        auto handle = EmulatedHandle::open(path, emu::Unit::Free, OpenMode::Commands, config);
        ASSERT_TRUE(handle);
        CommandContext ctx{*handle, clock, config};
        // This formats over the volume just checked, so the single used cluster expected
        // afterwards also shows that the program file's FAT entries are gone.
        ASSERT_TRUE(TFm_Format::doFormatFAT32SCSIWRITE(ctx, kFreeAreaLabel, kFree).ok());
    }
    const auto volumeLayout = planFatLayout(FatType::Fat32, Binding::Volume, kFree);
    testing::checkVolumeWithTools(path, {std::string(kFreeAreaLabel), {}, {}, 1, volumeLayout->clusterCount});
}

TEST_F(FatOnEmulatedDrive, FailedWritesAreReportedByBothBindings) {
    std::string error;
    auto drive = emu::ImageDrive::open(imagePath_, config_, &error);
    ASSERT_TRUE(drive) << error;
    ASSERT_TRUE(drive
                    ->update([](emu::DriveState& s) {
                        s.faults.failOperationActive = true;
                        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::Write10);
                    })
                    .ok);
    {
        auto freeUnit = open(emu::Unit::Free);
        CommandContext ctx{*freeUnit, clock_, config_};
        // The exact error is compared, so a format that stops for another reason does not pass.
        EXPECT_EQ(TFm_Format::doFormatFAT16SCSIWRITE(ctx, kFreeAreaLabel, kFreeSectors).error, FormatError::Write);
    }
    // Only the operation changes; failOperationActive is still set from the first update. The
    // fault moves from the standard block write to the vendor sector write, the one the area
    // binding uses.
    ASSERT_TRUE(drive
                    ->update([](emu::DriveState& s) {
                        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::WriteSectors);
                    })
                    .ok);
    auto handle = open(emu::Unit::Free);
    CommandContext ctx{*handle, clock_, config_};
    RunHandshake(ctx, device_, 0x80);
    EXPECT_EQ(TFm_Partition::doFormatFAT16(ctx, device_, kFreeAreaLabel, kFreeSectors, kFreeAreaSelector, {}).error,
              FormatError::Write);
}

TEST_F(FatOnEmulatedDrive, OnlyTheTwoDataAreasAreFormatted) {
    auto handle = open(emu::Unit::Free);
    CommandContext ctx{*handle, clock_, config_};
    for (std::uint8_t selector : {0, 5}) {
        // Without the cast the selector would be printed as a character, not a number.
        SCOPED_TRACE(static_cast<int>(selector));
        EXPECT_EQ(TFm_Partition::doFormatFAT16(ctx, device_, "", kAllocationUnit, selector, {}).error,
                  FormatError::BadArgument);
    }
    // The bad selector must be rejected before anything is sent. No handshake is run in this test,
    // as its commands would end up in the log too.
    EXPECT_TRUE(handle->commandLog().empty());
}

}  // namespace
}  // namespace qv::format
