#include "tests/layers/LayerRules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace qv::layers {

namespace {

// Same-layer includes the order allows: the main window's pages run the
// setup dialog, never the other way round.
const std::vector<std::pair<std::string_view, std::string_view>> kSideways{{"app", "setup"}};

bool within(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

const std::vector<Module>& modules() {
    static const std::vector<Module> kModules{
        {"util", 0, {}},
        {"platform", 1, {"util"}},
        // The platform's implementations sit above the interfaces they implement;
        // only the programs choose one.
        {"platform/linux", 2, {"platform", "util"}},
        {"platform/windows", 2, {"platform", "util"}},
        {"device", 2, {"platform", "util"}},
        {"areamap", 2, {"util"}},
        {"lang", 2, {"platform", "util"}},
        // What a front end provides: message boxes, the progress dialog's view
        // and host, the one-shot timer. Everything above may include it.
        {"frontend", 2, {"platform", "util"}},
        {"security", 3, {"device", "areamap", "platform", "util"}},
        // The FAT builder writes through its own sector writer interface; the
        // writers to a drive live with the dialogs (setup/).
        {"format", 3, {"platform", "util"}},
        // The image files go through each system's own calls (platform/windows: its UTF-16 paths).
        {"emulator", 3, {"device", "areamap", "platform/windows", "platform", "util"}},
        {"platform/emulator", 4, {"emulator", "device", "platform", "util"}},
        {"setup", 4, {"frontend", "security", "format", "device", "areamap", "platform", "util"}},
        // What every front end does with a drive: nothing of a window in it.
        {"operations", 5, {"setup", "frontend", "security", "format", "device", "areamap", "lang", "platform", "util"}},
        {"app",
         6,
         {"operations", "setup", "frontend", "security", "format", "device", "areamap", "lang", "platform", "util"}},
        // The start-up sequence, and the desktop program put together over the
        // window's logic and the emulator, for the two windows' front ends.
        {"app/startup",
         7,
         {"app", "operations", "setup", "frontend", "security", "format", "device", "areamap", "lang",
          "platform/emulator", "platform", "util"}},
        {"helper", 5, {"platform/linux", "platform", "util"}},
        {"examples", 6, {"operations", "platform/emulator", "platform", "lang", "device", "util"}},
        {"cli",
         8,
         {"app", "app/startup", "operations", "setup", "frontend", "security", "format", "device", "areamap", "lang",
          "platform/linux", "platform/windows", "platform/emulator", "platform", "util"}},
        {"ui",
         8,
         {"app", "app/startup", "operations", "setup", "frontend", "security", "format", "device", "areamap", "lang",
          "platform/linux", "platform/emulator", "platform", "util"}},
        {"winui",
         8,
         {"app", "app/startup", "operations", "setup", "frontend", "security", "format", "device", "areamap", "lang",
          "platform/windows", "platform/emulator", "platform", "util"}},
    };
    return kModules;
}

const Module* moduleOf(std::string_view path) {
    const Module* best = nullptr;
    for (const Module& m : modules()) {
        if (within(path, m.folder) && (best == nullptr || m.folder.size() > best->folder.size())) best = &m;
    }
    return best;
}

std::vector<Violation> crossingIncludes(std::string_view file, std::string_view text) {
    std::vector<Violation> found;
    const Module* from = moduleOf(file);
    if (from == nullptr) return found;
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re", std::regex::multiline);
    const std::string body(text);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), kInclude); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1].str();
        const std::string_view folder = std::string_view(target).substr(0, target.rfind('/') + 1);
        const Module* to = moduleOf(folder.empty() ? folder : folder.substr(0, folder.size() - 1));
        if (to == nullptr || to == from) continue;
        const auto& allowed = from->mayInclude;
        if (std::find(allowed.begin(), allowed.end(), to->folder) == allowed.end()) {
            found.push_back({std::string(file), target});
        }
    }
    return found;
}

std::vector<Violation> crossingIncludesUnder(const std::filesystem::path& root) {
    std::vector<Violation> found;
    for (const Module& m : modules()) {
        const std::filesystem::path folder = root / m.folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::filesystem::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
            const std::string relative = std::filesystem::relative(path, root).generic_string();
            if (moduleOf(relative) != &m) continue;  // a subfolder that is a module of its own
            for (Violation& v : crossingIncludes(relative, readFile(path))) found.push_back(std::move(v));
        }
    }
    return found;
}

std::vector<std::string> rulesAgainstTheOrder() {
    std::vector<std::string> wrong;
    for (const Module& m : modules()) {
        for (std::string_view target : m.mayInclude) {
            const Module* to = moduleOf(target);
            const bool sideways =
                std::find(kSideways.begin(), kSideways.end(), std::pair{m.folder, target}) != kSideways.end();
            if (to == nullptr || to->layer > m.layer || (to->layer == m.layer && !sideways)) {
                wrong.push_back(std::string(m.folder) + " -> " + std::string(target));
            }
        }
    }
    return wrong;
}

}  // namespace qv::layers
