#include "cli/CliPrompter.h"

#include <algorithm>

#include "cli/TerminalText.h"

namespace qv::cli {

namespace {

// Message texts may carry line breaks; every line gets the caption's prefix.
void printMessage(std::ostream& out, const std::string& caption, const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << terminalSafe(caption + ": " + line) << '\n';  // messages may name a drive
        start = end + 1;
    }
    out.flush();
}

}  // namespace

Answer CliPrompter::ask(const std::string& text, const std::string& caption, Buttons buttons) {
    if (!muted_ && beforePrint_) beforePrint_();
    if (buttons == Buttons::Ok) {
        if (!muted_) printMessage(out_, caption, text);
        return Answer::Ok;
    }
    if (assumeYes_) {
        if (!muted_) printMessage(out_, caption, text + " [OK: --yes]");
        return Answer::Ok;
    }
    if (confirm_ && confirm_(caption + ": " + text)) return Answer::Ok;
    if (!confirm_) printMessage(out_, caption, text + " [Cancel: no terminal to ask; --yes answers OK]");
    return Answer::Cancel;
}

}  // namespace qv::cli
