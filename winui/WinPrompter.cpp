#include "winui/WinPrompter.h"

#include "platform/windows/WideText.h"

namespace qv::win {

UINT messageBoxStyle(Buttons buttons) {
    // A question (they ask before something is erased) has Cancel as its
    // default: Enter, like Esc, leaves everything as it is.
    if (buttons == Buttons::OkCancel) return MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND;
    return MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND;
}

Answer WinPrompter::ask(const std::string& text, const std::string& caption, Buttons buttons) {
    if (answerer_) return answerer_(text, caption, buttons);
    const UINT kind = messageBoxStyle(buttons);
    const int chosen = MessageBoxW(owner_, widen(text).c_str(), widen(caption).c_str(), kind);
    return buttons == Buttons::OkCancel && chosen != IDOK ? Answer::Cancel : Answer::Ok;
}

}  // namespace qv::win
