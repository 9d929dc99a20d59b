// Password files: one attempt per line, line ends stripped, size bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>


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
    const auto dir = std::filesystem::temp_directory_path() / ("qv-secret-" + std::to_string(qv::testing::processNumber()));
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

}  // namespace
}  // namespace qv::cli
