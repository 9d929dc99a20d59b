/*
 * Builds a small emulated drive in a temporary folder and talks to it through its handle, so that
 * the tests can send vendor commands well formed or deliberately wrong. A test loads the
 * configuration, makes an image with makeDrive, opens one of its units with openUnit and wraps the
 * handle in a TestHost. Configuration, folder and handle must outlive the TestHost, which keeps
 * references only. Commands that need a response first read a challenge, and each challenge is
 * answered once, so the order of calls matters.
 */
#pragma once
// Shared pieces of the emulator tests: a scratch folder, the configuration,
// and a small host that frames vendor commands for an emulated unit.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/ResponseKeystream.h"
#include "emulator/ImageDrive.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatedHandle.h"
#include "tests/support/TestSystem.h"
#include "util/Bytes.h"

namespace qv::emu::test {

// The data directions, as the tables of cases write them.
inline constexpr auto In = DataDirection::FromDevice;
inline constexpr auto Out = DataDirection::ToDevice;

// Returns a value, so it can't use the ASSERT macros: a failed load is recorded as a test failure
// and the test goes on with a default Config.
inline Config testConfig() {
    auto loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    EXPECT_TRUE(loaded.config) << loaded.error;
    return loaded.config ? *loaded.config : Config{};
}

// Declared before the handles that use it, the folder outlives them, because locals and members
// are destroyed in reverse order.
class ScratchDir {
public:
    ScratchDir() { path_ = qv::testing::makeTempFolder("qvemu"); }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline constexpr std::uint8_t kVendorSet = 2;  // position of the vendor tag in the inquiry reply
inline constexpr std::uint8_t kFlashSet = 4;
inline constexpr std::uint32_t kTestMedium = 64 * 1024;  // sectors: 32 MiB
inline constexpr std::uint32_t kTestUnit = 1024;         // allocation unit, sectors
// The last allocation unit is set apart for the security area: 65536 - 1024 = 64512 sectors
// remain.
inline constexpr std::uint32_t kTestUser = kTestMedium - kTestUnit;

inline std::string makeDrive(const ScratchDir& dir, const Config& config, std::uint8_t level = 2,
                             const std::string& name = "drive.img") {
    CreateOptions o;
    // Widened before the multiplication, so that a larger test medium could not overflow 32 bits:
    // 65536 * 512 = 33,554,432 bytes.
    o.sizeBytes = std::uint64_t{kTestMedium} * 512;
    o.allocationUnit = kTestUnit;
    o.handshakeLevel = level;
    std::string path = dir.file(name);
    auto r = createDrive(path, o, config);
    EXPECT_TRUE(r.ok) << r.error;
    return path;
}

// The tests fill this by position, as in {0x08, 0, 0, 2} for operation, selector, address and
// count; reordering the fields would silently change their commands.
struct VendorCdb {
    std::uint8_t operation = 0;
    std::uint8_t selector = 0;
    std::uint32_t address = 0;
    std::uint16_t count = 0;
    std::uint8_t parameter = 0;
    std::uint8_t setIndex = kVendorSet;
    // Borrowed: the tag must live until send has copied it into the command block.
    const Tag4* signature = nullptr;  // vendor signature when null
};

// Frames vendor commands the way the host does, without its retries.
class TestHost {
public:
    TestHost(DeviceHandle& handle, const Config& config) : handle_(handle), config_(config) {}

    // Lays out the 16-byte block: numbers are big-endian, byte 11 stays zero and the signature
    // fills bytes 12 to 15. An empty buffer turns the direction into None, whatever the caller
    // passed.
    ScsiOutcome send(const VendorCdb& c, std::span<std::uint8_t> data, DataDirection dir) {
        std::array<std::uint8_t, 16> cdb{};
        cdb[0] = 0xFC;
        cdb[1] = c.setIndex;
        cdb[2] = c.operation;
        cdb[3] = c.selector;
        put_be32(cdb, 4, c.address);
        put_be16(cdb, 8, c.count);
        cdb[10] = c.parameter;
        const Tag4& sig = c.signature ? *c.signature : config_.vendorSignature;
        std::copy(sig.begin(), sig.end(), cdb.begin() + 12);
        return handle_.execute(ScsiRequest{cdb, data, data.empty() ? DataDirection::None : dir, 3});
    }

    std::uint16_t readChallenge() {
        std::array<std::uint8_t, 2> c{};
        EXPECT_TRUE(send({0x08, 0, 0, 2}, c, DataDirection::FromDevice).good());
        return get_be16(c, 0);
    }

    // Starts from the configured secret and works the challenge into it in place, so the copy must
    // come first. It sends nothing, which lets a test answer a wrong or spent challenge on
    // purpose.
    std::array<std::uint8_t, 12> response(std::uint16_t challenge) const {
        std::array<std::uint8_t, 12> r{};
        auto secret = config_.handshakeResponse.span();
        std::copy(secret.begin(), secret.end(), r.begin());
        ResponseKeystream(r, challenge, KeystreamTaps{config_.keystreamTapA, config_.keystreamTapB});
        return r;
    }

    // The tests pass 0x80 to open a session and 0x81 to close it.
    ScsiOutcome handshake(std::uint8_t mode) {
        auto r = response(readChallenge());
        return send({0xFF, mode, 0, 12}, r, DataDirection::ToDevice);
    }

    // ReadChallenge, Authenticate, ReadChallenge, SetAreaState.
    ScsiOutcome changeState(std::uint8_t state) {
        auto a = response(readChallenge());
        EXPECT_TRUE(send({0x04, 0, 0, 12}, a, DataDirection::ToDevice).good());
        auto s = response(readChallenge());
        // The second response answers its own fresh challenge; the first one was used up by
        // Authenticate. The wanted state travels in the parameter byte, not in the data.
        return send({0x06, 3, 0, 12, state}, s, DataDirection::ToDevice);
    }

    std::uint8_t areaState() {
        // Filled with 0xEE so that a reply that was never written can't pass for state 0.
        std::array<std::uint8_t, 2> r{0xEE, 0xEE};
        EXPECT_TRUE(send({0x05, 3, 0, 0}, r, DataDirection::FromDevice).good());
        return r[0];
    }

    ScsiOutcome sectors(bool write, std::uint8_t selector, std::uint32_t address, std::span<std::uint8_t> data) {
        // The count comes from the buffer: 1024 bytes give 2 sectors. Pass whole sectors, as a
        // remainder is dropped by the division.
        return send({static_cast<std::uint8_t>(write ? 0x00 : 0x03), selector, address,
                     static_cast<std::uint16_t>(data.size() / 512)},
                    data, write ? DataDirection::ToDevice : DataDirection::FromDevice);
    }

private:
    DeviceHandle& handle_;
    const Config& config_;
};

// Gives the whole byte, so comparing it with a key also requires the flag bits above the low four
// to be clear.
inline std::uint8_t senseKey(const ScsiOutcome& o) { return o.sense[2]; }

inline std::unique_ptr<EmulatedHandle> openUnit(const std::string& path, Unit unit, const Config& config) {
    // The caller owns the handle; a failed open is recorded as a test failure and comes back as
    // null.
    auto h = EmulatedHandle::open(path, unit, OpenMode::Commands, config);
    EXPECT_NE(h, nullptr);
    return h;
}

}  // namespace qv::emu::test
