/*
 * Answers information requests from the command line and picks where the text goes.
 * answerInfoRequest gets the text from infoRequestText, which hands this program's wording to
 * desktopInfoText. A nullopt from there passes through both.
 */
#include "winui/ProgramInfo.h"

#include <windows.h>

#include "app/startup/DesktopInfo.h"
#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

const DesktopInfoWords kWords{"\"Dravik Quenvault.exe\"", "Dravik Quenvault", "when it does not lie beside the program",
                              "The command line quenvault-cli.exe does the same from a console.", true};

// WriteFile may take only part of the text, so the loop goes on behind it: 4 of 10 bytes written
// leave 6 for the next round. Success with 0 bytes counts as failure, or the loop might not end.
bool writeAll(HANDLE out, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD put = 0;
        if (WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &put, nullptr) == FALSE ||
            put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

// GetStdHandle gives null when there is no such handle and INVALID_HANDLE_VALUE on an error.
bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

std::optional<std::string> infoRequestText(const std::vector<std::string>& arguments) {
    return desktopInfoText(arguments, kWords);
}

std::optional<int> answerInfoRequest(const std::vector<std::string>& arguments) {
    const std::optional<std::string> text = infoRequestText(arguments);
    if (!text) return std::nullopt;
    // A window program has no console of its own: the output it was handed
    // (a pipe or a file), else the console of the program that started it.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // The console is attached only when there is no usable output, so redirected text still
    // reaches its pipe or file.
    if (!usable(out) && AttachConsole(ATTACH_PARENT_PROCESS) != FALSE) {
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
        if (usable(out)) {
            const bool written = writeAll(out, *text);
            // This handle was opened here and is closed here; the standard one below is left open.
            CloseHandle(out);
            return written ? 0 : 74;
        }
    }
    if (usable(out)) return writeAll(out, *text) ? 0 : 74;
    MessageBoxW(nullptr, widen(*text).c_str(), L"Dravik Quenvault", MB_OK | MB_ICONINFORMATION);
    return 0;
}

}  // namespace qv::win
