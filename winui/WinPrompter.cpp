#include "winui/WinPrompter.h"

#include "platform/windows/WideText.h"

namespace qv::win {

Answer WinPrompter::ask(const std::string& text, const std::string& caption, Buttons buttons) {
    if (answerer_) return answerer_(text, caption, buttons);
    const UINT kind = (buttons == Buttons::OkCancel ? MB_OKCANCEL : MB_OK) | MB_ICONINFORMATION | MB_SETFOREGROUND;
    const int chosen = MessageBoxW(owner_, widen(text).c_str(), widen(caption).c_str(), kind);
    return buttons == Buttons::OkCancel && chosen != IDOK ? Answer::Cancel : Answer::Ok;
}

}  // namespace qv::win
