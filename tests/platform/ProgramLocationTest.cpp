// Which file a Free Area receives as "Dravik Quenvault.exe": a Windows
// program only, found by name or in the share/quenvault folder beside the
// program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ProgramLocation.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The smallest header that passes: "MZ", the offset word at 0x3C, "PE\0\0" there.
std::vector<std::uint8_t> windowsHead(std::uint32_t peAt = 0x40, std::size_t size = 0x80) {
    // The size must be at least 0x40, since the offset word fills bytes 0x3C to 0x3F. The zero
    // fill also supplies the two zero bytes that follow "PE".
    std::vector<std::uint8_t> bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset is stored with its lowest byte first, so 0x40 becomes 40 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<std::uint8_t>(peAt >> (8 * i));
    // The signature is written only when its four bytes fit. For 0x7E in 0x80 bytes it would end
    // at 0x82, so the header then points at a signature that is not there.
    if (peAt + 4 <= size) {
        bytes[peAt] = 'P';
        bytes[peAt + 1] = 'E';
    }
    return bytes;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(WindowsProgram, IsToldByItsHeaders) {
    const std::vector<std::uint8_t> elf{0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    std::vector<std::uint8_t> script(0x80, ' ');
    script[0] = '#';
    script[1] = '!';
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // Both bad offsets keep a valid "MZ" start, so only a bounds check on the offset can reject
    // them: 0x7E begins inside the data but ends outside, and 0xFFFFFFF0 lies far beyond it. The
    // two shortest inputs end before the offset word.
    const Case cases[] = {
        {"windowsProgram", windowsHead(), true},
        {"linuxProgram", elf, false},
        {"script", script, false},
        {"signatureOutside", windowsHead(0x7E), false},
        {"offsetPastTheEnd", windowsHead(0xFFFFFFF0u), false},
        {"tooShortForTheOffset", std::vector<std::uint8_t>{'M', 'Z'}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looksLikeWindowsProgram(c.bytes), c.accepted);
    }
}

// The steps build on each other in one folder: nothing there, then a shared file of the wrong
// kind, then a valid one, and last a named file that takes precedence over it.
TEST(WindowsProgram, IsFoundByNameOrInShareQuenvault) {
    const fs::path root = qv::testing::makeTempFolder("qv-program");
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(findWindowsProgramFile(std::nullopt, bin.string()), std::nullopt) << "none at hand";

    const fs::path shared = root / "share" / "quenvault" / kWindowsProgramFileName;
    writeFile(shared, {0x7F, 'E', 'L', 'F'});
    EXPECT_EQ(findWindowsProgramFile(std::nullopt, bin.string()), std::nullopt) << "a Linux program is never taken";
    writeFile(shared, windowsHead());
    const auto found = findWindowsProgramFile(std::nullopt, bin.string());
    ASSERT_TRUE(found.has_value());
    // The two paths are compared as files, because the search may spell its way from the bin
    // folder to the share folder differently.
    EXPECT_TRUE(fs::equivalent(*found, shared));

    const fs::path named = root / "other.exe";
    writeFile(named, {0x7F, 'E', 'L', 'F'});
    // The shared file still holds a valid header here, so an empty result can only come from the
    // named file ending the search.
    EXPECT_EQ(findWindowsProgramFile(named.string(), bin.string()), std::nullopt)
        << "a named file that is no Windows program means none, not the next candidate";
    writeFile(named, windowsHead());
    EXPECT_EQ(findWindowsProgramFile(named.string(), bin.string()), named.string());
    fs::remove_all(root);
}

TEST(WindowsProgram, TheRunningTestIsOneOnlyOnWindows) {
    const std::string folder = runningProgramFolder();
    ASSERT_FALSE(folder.empty());
    bool found = false;
    for (const auto& entry : fs::directory_iterator(fs::path(folder))) {
        // Compares the start of the name only, so a suffix such as .exe does not matter. The test
        // program's file name must begin with this text.
        if (entry.path().filename().string().rfind("platform_tests", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> head(4096);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // A file shorter than 4096 bytes puts the stream into a failed state, but gcount still
        // tells how much arrived. Cutting to that count keeps the zero fill from passing as file
        // content.
        head.resize(static_cast<std::size_t>(in.gcount()));
#ifdef _WIN32
        EXPECT_TRUE(looksLikeWindowsProgram(head));
#else
        EXPECT_FALSE(looksLikeWindowsProgram(head));
#endif
        found = true;
    }
    // Without this check the test would pass unnoticed if no file in the folder carried the
    // expected name.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qv
