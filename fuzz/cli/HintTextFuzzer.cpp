// The hint bytes come from the drive's security block. They go the way the
// command line shows them: decoded to text, then made safe for a terminal or
// put into JSON. Any bytes must pass without a read outside them, and no
// control character may survive into what is printed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/JsonText.h"
#include "cli/TerminalText.h"
#include "operations/Utf16Text.h"

namespace {

// C0, DEL or a C1 control (UTF-8 C2 80..C2 9F) anywhere in the text.
bool holdsControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> exact(data, data + size);  // exact size, so an over-read is caught
    const std::string text = qv::utf16leToUtf8(exact);
    if (holdsControl(qv::cli::terminalSafe(text))) std::abort();
    if (holdsControl(qv::cli::jsonString(text))) std::abort();
    // The label path takes raw bytes as well: whatever they are, nothing gets through.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    if (holdsControl(qv::cli::terminalSafe(raw))) std::abort();
    return 0;
}
