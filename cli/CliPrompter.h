#pragma once
// Message boxes on a terminal: each text is printed with the window caption
// as its prefix. A message that reports an error (a wrong password, a refused
// entry, a device error, a drive in use) goes to the error stream, the others
// to the message stream, which --quiet silences. A question (OK and Cancel) is answered OK with --yes, asked
// on the terminal when there is one, and answered Cancel otherwise, so a
// script never hangs on a question nobody can see.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/Prompter.h"

namespace qv::cli {

class CliPrompter final : public Prompter {
public:
    // confirm: asks the user on the terminal (true: OK); empty when there is no terminal.
    using Confirm = std::function<bool(const std::string& question)>;
    CliPrompter(std::ostream& out, std::ostream& errors, bool assumeYes, Confirm confirm)
        : out_(out), errors_(errors), assumeYes_(assumeYes), confirm_(std::move(confirm)) {}

    Answer ask(const std::string& text, const std::string& caption, Buttons buttons) override;

    // Runs before a box is printed (to finish a progress line).
    void setBeforePrint(std::function<void()> hook) { beforePrint_ = std::move(hook); }
    // The texts that report an error, in the current language (errorMessageTexts).
    void setErrorTexts(std::vector<std::string> texts) { errorTexts_ = std::move(texts); }
    // Only errors, and the questions that could not be asked, are printed.
    void setQuiet(bool quiet) { quiet_ = quiet; }

private:
    std::ostream& out_;
    std::ostream& errors_;
    bool assumeYes_;
    Confirm confirm_;
    std::function<void()> beforePrint_;
    bool quiet_ = false;
    std::vector<std::string> errorTexts_;
};

}  // namespace qv::cli
namespace qv {
class TextTable;
}
namespace qv::cli {
// The message texts of table that report an error or a warning.
std::vector<std::string> errorMessageTexts(const TextTable& table);

}  // namespace qv::cli
