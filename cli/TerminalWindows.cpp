// The console on Windows: CONIN$ and CONOUT$, echo switched off for secrets,
// read as UTF-16 and handed on as UTF-8.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "cli/SecretInput.h"
#include "platform/windows/WideText.h"
#include "util/Secret.h"

namespace qv::cli {

namespace {

// Owns one console handle for a scope; copying is deleted because two owners would close the same
// handle twice. CONIN$ and CONOUT$ reach the console itself even when the standard streams are
// redirected.
class ConsoleHandle {
public:
    explicit ConsoleHandle(const wchar_t* name)
        : handle_(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr)) {}
    ~ConsoleHandle() {
        if (valid()) CloseHandle(handle_);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

void writeConsole(const std::string& text) {
    const ConsoleHandle out(L"CONOUT$");
    if (!out.valid()) return;
    const std::wstring wide = win::widen(text);
    DWORD written = 0;
    WriteConsoleW(out.get(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// One line typed on the console, without its end; nullopt at end of input or on error.
std::optional<std::string> readConsoleLine(HANDLE in) {
    std::wstring line;
    line.reserve(kMaxSecretFileBytes);  // no reallocation leaves a copy behind
    wchar_t unit = 0;
    for (;;) {
        DWORD got = 0;
        // A failure after some input ends the line with what has arrived so far; only a line with
        // nothing in it gives nullopt.
        if (ReadConsoleW(in, &unit, 1, &got, nullptr) == FALSE || got == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (unit == L'\n') break;
        // Units beyond the limit are dropped but still read up to the line feed, so the rest of an
        // overlong line is not taken as the next answer.
        if (line.size() < kMaxSecretFileBytes) line.push_back(unit);
    }
    unit = 0;
    std::string utf8 = win::narrow(line);
    // Must follow narrow, which still needs the text. The size is the whole capacity in bytes, not
    // just the part in use.
    secureWipe(line.data(), line.capacity() * sizeof(wchar_t));
    stripLineEnd(utf8);
    return utf8;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is how a redirected stream is told from a
    // console. GetStdHandle gives null when the process has no such stream.
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != FALSE;
}

}  // namespace

std::optional<SecretLine> readSecretFromTerminal(const std::string& prompt) {
    const ConsoleHandle in(L"CONIN$");
    if (!in.valid()) return std::nullopt;
    DWORD saved = 0;
    const bool canSilence = GetConsoleMode(in.get(), &saved) != FALSE;
    // With line input on, ReadConsoleW waits for Enter, even though readConsoleLine takes one unit
    // at a time.
    if (canSilence) SetConsoleMode(in.get(), (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    writeConsole(prompt);
    std::optional<std::string> line = readConsoleLine(in.get());
    // Done before the result is looked at, so the return without a line also leaves the console
    // mode as it was found.
    if (canSilence) {
        SetConsoleMode(in.get(), saved);
        writeConsole("\n");  // the typed line's end was not echoed
    }
    if (!line) return std::nullopt;
    SecretLine secret(std::move(*line));
    // A move can leave characters behind in the source, as with short strings held inside the
    // object itself.
    wipeStorage(*line);
    return secret;
}

bool confirmOnTerminal(const std::string& question) {
    const ConsoleHandle in(L"CONIN$");
    if (!in.valid()) return false;
    writeConsole(question + " [y/N] ");
    const std::optional<std::string> answer = readConsoleLine(in.get());
    // The match is exact: an empty line, "Yes" or "y " counts as no.
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "YES");
}

bool hasTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }

bool standardOutputIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

}  // namespace qv::cli
