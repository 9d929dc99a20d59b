// The file a Free Area receives, read from disk through the system's own
// calls (paths in UTF-8, also where the system takes UTF-16), and the local
// zone's distance from UTC that its time stamps are written in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/LocalZone.h"
#include "platform/ProgramFileOnDisk.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The char8_t text is copied byte by byte, since it does not convert to std::string by itself. On
// Windows path.string() would use the narrow code page instead of UTF-8.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class ProgramFileOnDiskTest : public ::testing::Test {
protected:
    ProgramFileOnDiskTest() : root_(qv::testing::makeTempFolder("qv-file-on-disk")) {}
    // The error_code form keeps a failed removal from throwing out of a destructor.
    ~ProgramFileOnDiskTest() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path write(const std::u8string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = root_ / fs::path(name);
        // Without binary mode Windows would write each 0x0A byte as two, and neither size nor
        // content would match. The stream closes on return, so the file is complete before a test
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path root_;
};

// Reads everything in pieces of `chunk` bytes; nullopt on a read error.
std::optional<std::vector<std::uint8_t>> readAll(ProgramFileReader& reader, std::size_t chunk) {
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        // Three outcomes are kept apart: no value is an error, zero is the end of the file, and a
        // positive count may be smaller than the buffer.
        const std::optional<std::size_t> got = reader.read(buffer);
        if (!got) return std::nullopt;
        if (*got == 0) return all;
        // Only the bytes just read are appended; the rest of the buffer may still hold the
        // previous piece.
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

TEST_F(ProgramFileOnDiskTest, GivesTheSizeTheLastAccessAndEveryByteOfAFileNamedInUtf8) {
    std::vector<std::uint8_t> bytes(70'001);
    // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern, so byte 0 is
    // 0 but byte 256 is 1, and a piece read twice or skipped shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    // A space and letters beyond ASCII: the name reaches the system intact.
    const fs::path path = write(u8"Dravik Quenvault \u00e9\u4e2d.exe", bytes);
    ProgramFileOnDisk file(utf8(path));

    const std::optional<ProgramFileInfo> info = file.query();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sizeBytes, bytes.size());
    // A day of room on either side allows for file systems that record the last access only
    // coarsely.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GT(info->lastAccessUnixSeconds, now - 24 * 3600);
    EXPECT_LT(info->lastAccessUnixSeconds, now + 24 * 3600);

    // 70001 bytes leave a remainder of 369 for pieces of 4096 and a single byte for pieces of
    // 1000. The last size is larger than the whole file. Each round opens a new reader, which has
    // to begin at the first byte again.
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{1000}, bytes.size() + 1}) {
        SCOPED_TRACE(chunk);
        const std::unique_ptr<ProgramFileReader> reader = file.open();
        ASSERT_TRUE(reader);
        EXPECT_EQ(readAll(*reader, chunk), bytes);
    }
}

TEST_F(ProgramFileOnDiskTest, AMissingFileAFolderOrNoNameIsNeitherQueriedNorOpened) {
    fs::create_directory(root_ / "folder");
    // The folder does exist, so existence alone must not be enough for a query or an open to
    // succeed.
    for (const std::string& path : {utf8(root_ / "missing.exe"), utf8(root_ / "folder"), std::string()}) {
        SCOPED_TRACE(path);
        ProgramFileOnDisk file(path);
        EXPECT_FALSE(file.query());
        EXPECT_EQ(file.open(), nullptr);
    }
}

TEST(LocalZone, IsAWholeNumberOfQuarterHoursWithinFourteenHoursOfUtc) {
    const std::int32_t offset = localUtcOffsetSeconds();
    // Quarter hours are the step because some zones lie 45 minutes off the hour. A negative offset
    // works too, as its remainder is also zero when it divides evenly.
    EXPECT_EQ(offset % (15 * 60), 0) << offset;
    EXPECT_LE(offset, 14 * 3600);
    EXPECT_GE(offset, -14 * 3600);
}

#ifndef _WIN32
// The zone the user's environment names, daylight saving included.
TEST(LocalZone, FollowsTheZoneTheEnvironmentNames) {
    const char* before = std::getenv("TZ");
    // The text is copied because changing the environment may invalidate the pointer getenv
    // returned. Afterwards that pointer is only compared with null.
    const std::string saved = before != nullptr ? before : "";
    // POSIX zone strings count westward, so their sign is the reverse of the offset from UTC:
    // XST-3 is three hours ahead, +10800 seconds, and ZST-5:30 gives +19800.
    const struct {
        const char* zone;
        std::int32_t offset;
    } cases[] = {{"UTC0", 0}, {"XST-3", 3 * 3600}, {"YST5", -5 * 3600}, {"ZST-5:30", 5 * 3600 + 1800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        qv::testing::setEnvironment("TZ", c.zone);
        ::tzset();
        EXPECT_EQ(localUtcOffsetSeconds(), c.offset);
    }
    // The zone belongs to the whole process, so later tests would otherwise run in the last one
    // tried. A variable that was not set before is removed again.
    if (before != nullptr) {
        qv::testing::setEnvironment("TZ", saved.c_str());
    } else {
        qv::testing::unsetEnvironment("TZ");
    }
    ::tzset();
}
#endif

}  // namespace
}  // namespace qv
