// The desktop program read by a screen reader from outside its process: the
// real program on a virtual X display with the accessibility bus, its tree
// walked and its page tabs and buttons pressed over AT-SPI (tests/ui/atspi-tree.py),
// on every page, in English and in a CJK language. Skipped only where no
// display or no accessibility bus can be started.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/AppFixture.h"
#include "tests/ui/UiHarness.h"

namespace qv::ui::testing {
namespace {

using nlohmann::json;

// The words of a language file ("KLVS03 = \"Enter Password\""), by key.
std::map<std::string, std::string> languageWords(const std::string& code) {
    std::ifstream file(std::string(QV_SOURCE_DIR) + "/lang/files/Lang" + code + ".txt");
    const std::regex line(R"re(^(\w+) = "(.*)"\r?$)re");
    std::map<std::string, std::string> words;
    std::string text;
    std::smatch match;
    while (std::getline(file, text)) {
        if (std::regex_match(text, match, line)) words[match[1]] = match[2];
    }
    return words;
}

struct ClientRun {
    bool skipped = false;
    std::string error;
    json result;
};

// The client run on the program with these steps; its output as JSON.
ClientRun readOverAtspi(const std::string& drives, const std::string& locale, const std::vector<std::string>& steps) {
    const char* config = std::getenv("QUENVAULT_CONFIG");
    std::string command = std::string("timeout 90 ") + QV_ATSPI_PYTHON + " " + QV_SOURCE_DIR +
                          "/tests/ui/atspi-tree.py " + QV_DESKTOP_PROGRAM + " '" + drives + "' '" +
                          (config ? config : "") + "' " + locale;
    for (const std::string& step : steps) command += " '" + step + "'";
    command += " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {false, "cannot start the client", {}};
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = ::pclose(pipe);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 77) return {true, out, {}};
    if (code != 0) return {false, "the client failed (" + std::to_string(code) + "): " + out, {}};
    // The JSON object is the last line; warnings of the client's libraries may come before it.
    const std::size_t start = out.rfind("\n{");
    const json parsed = json::parse(start == std::string::npos ? out : out.substr(start + 1), nullptr, false);
    if (parsed.is_discarded()) return {false, "not JSON: " + out, {}};
    return {false, {}, parsed};
}

bool has(const json& node, const std::string& state) {
    for (const json& s : node["states"]) {
        if (s == state) return true;
    }
    return false;
}

// The roles a control of the window may have, and those that only hold others.
const std::set<std::string> kControlRoles{"page tab",  "push button", "slider", "password text", "text",
                                          "combo box", "label",       "image",  "link"};
const std::set<std::string> kContainerRoles{"application", "filler", "layered pane", "frame", "panel", "property page"};
// The roles a user works, which take the focus while enabled.
const std::set<std::string> kInputRoles{"page tab", "push button", "slider", "password text",
                                        "text",     "combo box",   "link"};

struct Language {
    std::string locale;
    std::string code;
};

TEST(AtspiTree, EveryControlOfEveryPageHasItsRoleNameAndStateOverTheAccessibilityBus) {
    const Config config = qv::testing::loadTestConfig();
    qv::testing::EmulatedDriveFolder drives(config);
    emu::CreateOptions drive;
    drive.sizeBytes = 4ull << 30;
    drives.plug("drive1", drive);
    drives.setUp("drive1", kHalf, "Quenvault21", false);

    for (const Language& language : {Language{"C", "0409"}, Language{"ja_JP.UTF-8", "0411"}}) {
        SCOPED_TRACE(language.locale);
        std::map<std::string, std::string> w = languageWords(language.code);
        ASSERT_FALSE(w["KLVUI02"].empty());
        const std::string tabs[] = {w["KLVUI02"], w["KLVUI03"], w["KLVUI04"], w["KLVUI05"]};
        // Each page reached as a user would: by its tab, or by the button that leads to it.
        struct Visit {
            std::string label;
            std::string announced;    // the name the page is announced by as it comes up (none: the first page)
            std::string selectedTab;  // the tab lit while the page is up (none for Change Password)
            std::vector<std::string> steps;
            std::string button;  // a control the page has, by role and name
        };
        const auto byTab = [&](const std::string& tab) {
            return std::vector<std::string>{"press:page tab:" + tab, "await:page tab:" + tab + ":selected"};
        };
        const auto byButton = [&](const std::string& button, const std::string& field) {
            std::vector<std::string> steps = byTab(tabs[0]);
            steps.insert(steps.end(), {"press:push button:" + button, "await:password text:" + field + ":showing"});
            return steps;
        };
        const std::vector<Visit> visits = {
            {"status", "", tabs[0], {}, "push button:" + w["KLVUI0P"]},
            {"setup", tabs[1], tabs[1], byTab(tabs[1]), "slider:" + w["KLVS05"]},
            {"format", tabs[2], tabs[2], byTab(tabs[2]), "push button:" + w["KLVS14"]},
            {"about", tabs[3], tabs[3], byTab(tabs[3]), ""},
            {"login", w["KLVS12"], tabs[0], byButton(w["KLVUI0P"], w["KLVS03"]), "link:" + w["KLVS11"]},
            {"change password", w["KLVUI0B"], "", byButton(w["KLVUI0B"], w["KLVS07"]), "password text:" + w["KLVS08"]},
        };
        std::vector<std::string> steps;
        for (const Visit& visit : visits) {
            steps.insert(steps.end(), visit.steps.begin(), visit.steps.end());
            steps.push_back("events:" + visit.label);
            steps.push_back("dump:" + visit.label);
        }
        // The knob moved by a screen reader's increase action, as a key moves it, twice.
        const std::string knob = "slider:" + w["KLVS05"];
        for (const std::string& step : byTab(tabs[1])) steps.push_back(step);
        steps.insert(steps.end(), {"dump:knob before", "act:" + knob + ":Increase", "act:" + knob + ":Increase",
                                   "events:knob", "dump:knob after"});
        const ClientRun run = readOverAtspi(drives.folder(), language.locale, steps);
        if (run.skipped) GTEST_SKIP() << "no display or accessibility bus here: " << run.error;
        ASSERT_TRUE(run.error.empty()) << run.error;

        for (const Visit& visit : visits) {
            SCOPED_TRACE(visit.label);
            const json& nodes = run.result["dumps"][visit.label];
            ASSERT_FALSE(nodes.empty());
            std::vector<std::string> tabNames;
            std::vector<std::string> selected;
            std::set<std::string> seen;
            for (const json& node : nodes) {
                const std::string role = node["role"];
                const std::string name = node["name"];
                seen.insert(role + ":" + name);
                if (kContainerRoles.contains(role)) continue;
                EXPECT_TRUE(kControlRoles.contains(role)) << "unexpected role " << role << " of " << name;
                EXPECT_FALSE(name.empty()) << "a " << role << " without a name";
                const bool enabled = has(node, "enabled") && has(node, "sensitive");
                if (kInputRoles.contains(role)) {
                    // A control a user works takes the focus exactly while it is enabled.
                    EXPECT_EQ(has(node, "focusable"), enabled) << role << " " << name;
                } else {
                    EXPECT_FALSE(has(node, "focusable")) << role << " " << name;
                }
                if (role == "page tab") {
                    tabNames.push_back(name);
                    if (has(node, "selected")) selected.push_back(name);
                }
                if (role == "push button" && enabled) {
                    EXPECT_FALSE(node["actions"].empty()) << name << " cannot be pressed";
                }
            }
            EXPECT_EQ(tabNames, std::vector<std::string>(std::begin(tabs), std::end(tabs)));
            EXPECT_EQ(selected, visit.selectedTab.empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{visit.selectedTab});
            // The page that came up was announced by its name, from its own container.
            if (!visit.announced.empty()) {
                bool announced = false;
                std::string heard;
                for (const json& event : run.result["events"][visit.label]) {
                    heard += " " + event["type"].get<std::string>() + " " + event["role"].get<std::string>() + " \"" +
                             event["name"].get<std::string>() + "\";";
                    if (event["type"] == "object:property-change:accessible-name" && event["role"] == "filler" &&
                        event["name"] == visit.announced) {
                        announced = true;
                    }
                }
                EXPECT_TRUE(announced) << "heard:" << heard;
            }
            if (!visit.button.empty()) {
                EXPECT_TRUE(seen.contains(visit.button)) << visit.button;
            }
        }
        // The knob's value is the size it gives, as the page shows it, and it tells its changes.
        const auto knobValue = [&](const std::string& dump) {
            std::optional<long long> value;
            std::set<std::string> sizes;
            for (const json& node : run.result["dumps"][dump]) {
                if (node["role"] == "slider" && node.contains("value"))
                    value = std::llround(node["value"].get<double>());
                if (node["role"] == "label") sizes.insert(node["name"].get<std::string>());
            }
            EXPECT_TRUE(value.has_value()) << dump;
            if (value) {
                EXPECT_TRUE(sizes.contains(std::to_string(*value) + " MB")) << dump << ": " << *value;
            }
            return value.value_or(-1);
        };
        EXPECT_GT(knobValue("knob after"), knobValue("knob before"));
        bool valueTold = false;
        for (const json& event : run.result["events"]["knob"]) {
            if (event["type"] == "object:property-change:accessible-value" && event["role"] == "slider")
                valueTold = true;
        }
        EXPECT_TRUE(valueTold);
        // The drive picture on the Status page tells the Protected Area's size (half the drive) and its state.
        bool pictureTold = false;
        std::string pictures;
        for (const json& node : run.result["dumps"]["status"]) {
            const std::string name = node["name"];
            if (node["role"] == "image") pictures += " \"" + name + "\"";
            if (node["role"] == "image" && name.starts_with(w["KLVS05"] + ": 1920 MB, " + w["KLVUI0H"] + "; ")) {
                pictureTold = true;
            }
        }
        EXPECT_TRUE(pictureTold) << pictures;
        // The Login page's password field is a password field, named by its caption.
        bool passwordField = false;
        for (const json& node : run.result["dumps"]["login"]) {
            if (node["role"] == "password text" && node["name"] == w["KLVS03"]) passwordField = has(node, "editable");
        }
        EXPECT_TRUE(passwordField);
    }
}

}  // namespace
}  // namespace qv::ui::testing
