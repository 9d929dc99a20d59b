/*
 * Writes the help or version text to the given stream and turns the outcome into an exit code;
 * other arguments write nothing.
 */
#include "ui/ProgramInfo.h"

#include "app/startup/DesktopInfo.h"

namespace qv::ui {

namespace {

const DesktopInfoWords kWords{"quenvault", "quenvault", "for a program that is not installed",
                              "The command line quenvault-cli does the same from a terminal; see quenvault-cli(1).",
                              false};

}  // namespace

std::optional<int> answerInfoRequest(const std::vector<std::string>& arguments, std::ostream& out) {
    const std::optional<std::string> text = desktopInfoText(arguments, kWords);
    if (!text) return std::nullopt;
    out << *text;
    // Flushed before the check, so a failure held back by buffering still yields 74.
    out.flush();
    return out ? 0 : 74;
}

}  // namespace qv::ui
