#pragma once
// The message boxes of the desktop program: the system's modal message box
// over the main window, OK or OK + Cancel. Tests answer in its place.
#include <windows.h>

#include <functional>
#include <string>

#include "frontend/Prompter.h"

namespace qv::win {

// The system message box's style for those buttons: a question with Cancel as
// its default button, or a notice with OK.
UINT messageBoxStyle(Buttons buttons);

class WinPrompter final : public Prompter {
public:
    using Answerer = std::function<Answer(const std::string& text, const std::string& caption, Buttons buttons)>;

    explicit WinPrompter(HWND owner) : owner_(owner) {}
    Answer ask(const std::string& text, const std::string& caption, Buttons buttons) override;
    void answerWith(Answerer answerer) { answerer_ = std::move(answerer); }

private:
    HWND owner_;
    Answerer answerer_;
};

}  // namespace qv::win
