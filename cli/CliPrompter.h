#pragma once
// Message boxes on a terminal: each text is printed with the window caption
// as its prefix. A question (OK and Cancel) is answered OK with --yes, asked
// on the terminal when there is one, and answered Cancel otherwise, so a
// script never hangs on a question nobody can see.
#include <functional>
#include <ostream>
#include <string>

#include "setup/Prompter.h"

namespace qv::cli {

class CliPrompter final : public Prompter {
public:
    // confirm: asks the user on the terminal (true: OK); empty when there is no terminal.
    using Confirm = std::function<bool(const std::string& question)>;
    CliPrompter(std::ostream& out, bool assumeYes, Confirm confirm)
        : out_(out), assumeYes_(assumeYes), confirm_(std::move(confirm)) {}

    Answer ask(const std::string& text, const std::string& caption, Buttons buttons) override;

    // Runs before a box is printed (to finish a progress line).
    void setBeforePrint(std::function<void()> hook) { beforePrint_ = std::move(hook); }
    // Boxes shown while muted are not printed (a question is still answered).
    void setMuted(bool muted) { muted_ = muted; }

private:
    std::ostream& out_;
    bool assumeYes_;
    Confirm confirm_;
    std::function<void()> beforePrint_;
    bool muted_ = false;
};

}  // namespace qv::cli
