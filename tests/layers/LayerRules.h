#pragma once
// The order of the layers and which folders each folder may include from, as
// data, and the checks that find an include crossing it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::layers {

// A folder of libraries (a subfolder such as platform/linux is a module of
// its own), its layer, and the modules it may include from besides itself.
struct Module {
    std::string_view folder;
    int layer;
    std::vector<std::string_view> mayInclude;
};

// util < platform < device/areamap/lang < security/format < app/setup < ui/cli,
// with the platform's implementations, the emulator and the helper placed
// among them.
const std::vector<Module>& modules();

// The module a source path (relative to the project top) belongs to; nullptr
// for a path outside every module (tests, fuzz targets, tools).
const Module* moduleOf(std::string_view path);

struct Violation {
    std::string file;     // relative to the project top
    std::string include;  // as written
};

// Includes of `file` (its text given) that name a module `file` may not include from.
std::vector<Violation> crossingIncludes(std::string_view file, std::string_view text);

// Every such include in the module folders under root.
std::vector<Violation> crossingIncludesUnder(const std::filesystem::path& root);

// Entries of the rule table that point sideways or upwards (the table itself
// breaking the order); empty when the table keeps to it.
std::vector<std::string> rulesAgainstTheOrder();

}  // namespace qv::layers
