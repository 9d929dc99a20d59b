#pragma once
// Text that came from a drive (its hint, its label) or from a file, made safe
// to print on a terminal: control characters could otherwise move the cursor,
// rewrite the window title or the screen. Every C0 control, DEL and every C1
// control (U+0080..U+009F) is shown as an escape ("\x1b", "\u009b"), and so is
// each byte that is not part of valid UTF-8 ("\xff"). Everything else passes
// unchanged.
#include <string>
#include <string_view>

namespace qv::cli {

std::string terminalSafe(std::string_view text);

}  // namespace qv::cli
