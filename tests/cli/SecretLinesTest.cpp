// Password files: one attempt per line, line ends stripped, size bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/SecretInput.h"
#include "tests/support/TestSystem.h"

namespace qv::cli {
namespace {

std::vector<std::string> drain(SecretLines& lines) {
    std::vector<std::string> out;
    while (auto line = lines.next()) out.push_back(line->text());
    return out;
}

TEST(SecretLines, SplitsLinesAndWipesTheText) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"Secret1\n", {"Secret1"}},
        {"Secret1", {"Secret1"}},
        {"Secret1\r\nnext\r\n", {"Secret1", "next"}},
        {"a\n\nb\n", {"a", "", "b"}},  // an empty line is an (empty) attempt
        {"", {}},
        {"pass word \n", {"pass word "}},  // blanks belong to the password
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        SecretLines lines = SecretLines::fromText(c.text);
        EXPECT_TRUE(c.text.empty());
        EXPECT_EQ(drain(lines), c.lines);
        EXPECT_TRUE(lines.empty());
    }
}

TEST(SecretLines, RefusesMissingAndOversizedFiles) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv-secret-" + std::to_string(qv::testing::processNumber()));
    std::filesystem::create_directories(dir);
    const auto big = dir / "big.txt";
    std::ofstream(big) << std::string(kMaxSecretFileBytes + 1, 'x');
    const auto good = dir / "good.txt";
    std::ofstream(good) << "Secret1\n";

    std::string error;
    EXPECT_FALSE(SecretLines::fromFile((dir / "missing.txt").string(), error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
    error.clear();
    EXPECT_FALSE(SecretLines::fromFile(big.string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("xxxx"), std::string::npos);  // the contents never reach a message
    auto lines = SecretLines::fromFile(good.string(), error);
    ASSERT_TRUE(lines);
    EXPECT_EQ(drain(*lines), std::vector<std::string>{"Secret1"});
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// Only a regular file is a password file, and a link is never followed
// without a word; a file others may read or write is read with a warning.
TEST(SecretLines, PasswordFileMustBeARegularFileOfItsOwn) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("qv-secret-kinds-" + std::to_string(qv::testing::processNumber()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto own = dir / "own.txt";
    std::ofstream(own) << "Secret1\n";
    fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(own, dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        fs::path path;
        const char* error;  // nullptr: read
    };
    const Case cases[] = {{dir / "link.txt", "symbolic link"},
                          {dir / "fifo", "not a regular file"},
                          {dir, "not a regular file"},
                          {"/dev/null", "not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string error;
        std::string warning;
        EXPECT_FALSE(SecretLines::fromFile(c.path.string(), error, &warning));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }

    std::string error;
    std::string warning;
    ASSERT_TRUE(SecretLines::fromFile(own.string(), error, &warning));
    EXPECT_EQ(warning, "");
    for (const fs::perms open : {fs::perms::others_read, fs::perms::group_write}) {
        fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write | open);
        auto lines = SecretLines::fromFile(own.string(), error, &warning);
        ASSERT_TRUE(lines);
        EXPECT_EQ(drain(*lines), std::vector<std::string>{"Secret1"});
        EXPECT_NE(warning.find("may be read or written by other users"), std::string::npos) << warning;
    }
    fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace qv::cli
