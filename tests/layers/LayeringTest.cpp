// The layers of the project as the build keeps them: no include crosses the
// order util < platform < device/areamap/lang < security/format < app/setup <
// ui/cli, and each library compiles with its own include path only.
#include <fstream>
#include <regex>
#include <sstream>
#include "TestPaths.h"

#include <gtest/gtest.h>

#include "tests/layers/LayerRules.h"

namespace qv::layers {
namespace {

const std::filesystem::path kSourceRoot = QV_TEST_SOURCE_DIR;
const std::filesystem::path kBuildRoot = QV_TEST_BINARY_DIR;

int layerOf(std::string_view folder) {
    const Module* m = moduleOf(folder);
    return m == nullptr ? -1 : m->layer;
}

TEST(Layers, TheRuleTableKeepsTheOrder) {
    const std::vector<std::vector<std::string_view>> order{{"util"},
                                                           {"platform"},
                                                           {"device", "areamap", "lang", "frontend"},
                                                           {"security", "format"},
                                                           {"setup"},
                                                           {"operations"},
                                                           {"app"},
                                                           {"ui", "cli"}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::string_view folder : order[i]) {
            SCOPED_TRACE(folder);
            EXPECT_EQ(layerOf(folder), layerOf(order[i].front()));
            if (i > 0) {
                EXPECT_GT(layerOf(folder), layerOf(order[i - 1].front()));
            }
        }
    }
    EXPECT_EQ(rulesAgainstTheOrder(), std::vector<std::string>{});
}

TEST(Layers, IncludesThatCrossTheOrderAreFound) {
    const struct {
        const char* file;
        const char* include;
        bool crosses;
    } cases[] = {
        {"setup/TFm_Partition.cpp", "app/TFm_Main.h", true},  // no cycle between app/ and setup/
        {"app/SetupAreaPage.cpp", "setup/TFm_Partition.h", false},
        {"format/FatBuilder.cpp", "device/Transport.h", true},  // the builder needs no device layer
        {"device/Transport.cpp", "security/SecurityRecord.h", true},
        {"app/TFm_Main.h", "ui/MainWindow.h", true},
        {"app/TFm_Main.h", "platform/linux/HelperClient.h", true},  // the logic sees the platform's interfaces only
        {"cli/CliApp.cpp", "platform/emulator/EmulatorPlatform.h", false},
        {"util/Bytes.h", "util/Secret.h", false},
        {"tests/app/AppFixture.h", "ui/MainWindow.h", false},  // tests are outside the layers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
        const std::string text = "#include <vector>\n#include \"" + std::string(c.include) + "\"\n";
        EXPECT_EQ(!crossingIncludes(c.file, text).empty(), c.crosses);
    }
}

TEST(Layers, NoIncludeOfTheProjectCrossesTheOrder) {
    for (const Violation& v : crossingIncludesUnder(kSourceRoot)) ADD_FAILURE() << v.file << " includes " << v.include;
}

// Every source of a library compiles without the project top (or any other
// source folder) on its include path: its own folder's and those of the
// libraries it declares come from the build tree.
TEST(Layers, EachLibraryCompilesWithItsOwnIncludePathOnly) {
    std::ifstream in(kBuildRoot / "compile_commands.json");
    ASSERT_TRUE(in) << "no compile_commands.json in " << kBuildRoot;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string commands = text.str();

    static const std::regex kEntry(R"re("command": "((?:[^"\\]|\\.)*)",\s*"file": "((?:[^"\\]|\\.)*)")re");
    static const std::regex kIncludeFlag(R"((?:^|\s)-I\s*(\S+))");
    int librarySources = 0;
    for (auto it = std::sregex_iterator(commands.begin(), commands.end(), kEntry); it != std::sregex_iterator(); ++it) {
        // A library's source, or a batch of its sources (unity builds) in its build folder.
        const std::filesystem::path file = (*it)[2].str();
        const std::string inBuild = std::filesystem::relative(file, kBuildRoot).generic_string();
        const std::string relative =
            inBuild.starts_with("..") ? std::filesystem::relative(file, kSourceRoot).generic_string() : inBuild;
        if (moduleOf(relative) == nullptr) continue;
        ++librarySources;
        const std::string command = (*it)[1].str();
        for (auto flag = std::sregex_iterator(command.begin(), command.end(), kIncludeFlag);
             flag != std::sregex_iterator(); ++flag) {
            const std::string dir = std::filesystem::path((*flag)[1].str()).lexically_normal().generic_string();
            const std::string inSource = std::filesystem::relative(dir, kSourceRoot).generic_string();
            const std::string inBuild = std::filesystem::relative(dir, kBuildRoot).generic_string();
            const bool underSource = !inSource.starts_with("..");
            const bool underBuild = !inBuild.starts_with("..");
            EXPECT_FALSE(underSource && !underBuild) << relative << " compiles with -I" << dir;
        }
    }
    EXPECT_GT(librarySources, 20) << "the library sources were not found in compile_commands.json";
}

}  // namespace
}  // namespace qv::layers
