#include "cli/CliPrompter.h"

#include <algorithm>

#include "app/AppServices.h"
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

// The message boxes that tell of an error or a warning.
constexpr MessageKey kErrorMessageKeys[] = {
    msg::KLVUI0C,  // the disk is in use
    msg::KLVUI0L,  // the new password and its confirmation differ
    msg::KLVUI0M,  // the hint is empty
    msg::KLVUI0Q,  // another instance runs
    msg::KLVUI0R,  // the device is not connected
    msg::KLVS23,   // wrong password
    msg::KLVS60,   // wrong password after an interrupted save
    msg::KLVS26,   // the third wrong password
    msg::KLVS30,   // no new password
    msg::KLVS31,   // device error
    msg::KLVS40,   // too long
    msg::KLVS41,   // invalid characters
    msg::KLVS44,   // the program file was not placed
    msg::KLVS46,   // another program kept the drive
    msg::KLVS51,   // the areas disagree with the area table: only setup applies
};

}  // namespace

std::vector<std::string> errorMessageTexts(const TextTable& table) {
    std::vector<std::string> texts;
    for (MessageKey key : kErrorMessageKeys) texts.push_back(table.text(key));
    return texts;
}

Answer CliPrompter::ask(const std::string& text, const std::string& caption, Buttons buttons) {
    if (beforePrint_) beforePrint_();
    if (buttons == Buttons::Ok) {
        // A device error carries its detail below its first line.
        const std::string firstLine = text.substr(0, text.find('\n'));
        const bool error = std::find(errorTexts_.begin(), errorTexts_.end(), text) != errorTexts_.end() ||
                           std::find(errorTexts_.begin(), errorTexts_.end(), firstLine) != errorTexts_.end();
        if (error || !quiet_) printMessage(error ? errors_ : out_, caption, text);
        return Answer::Ok;
    }
    if (assumeYes_) {
        if (!quiet_) printMessage(out_, caption, text + " [OK: --yes]");
        return Answer::Ok;
    }
    if (confirm_ && confirm_(caption + ": " + text)) return Answer::Ok;
    if (!confirm_) printMessage(errors_, caption, text + " [Cancel: no terminal to ask; --yes answers OK]");
    return Answer::Cancel;
}

}  // namespace qv::cli
