#include "winui/ProgramInfo.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

constexpr const char* kHelp =
    "Usage: \"Dravik Quenvault.exe\" [--emulator DIR]\n"
    "       \"Dravik Quenvault.exe\" --help | --version\n"
    "\n"
    "Dravik Quenvault: the desktop program for password-protected USB drives. It lists the\n"
    "supported drives, divides them into a Free Area and a Protected Area, sets and changes\n"
    "the password, and locks and unlocks the Protected Area. It stays in the notification\n"
    "area while it runs; one instance runs at a time.\n"
    "\n"
    "Options:\n"
    "  --emulator DIR  work on the emulated drives in DIR (made with quenvault-emu)\n"
    "                  instead of the drives plugged into this computer\n"
    "  --help          print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Environment:\n"
    "  QUENVAULT_EMULATOR_DIR  as --emulator DIR\n"
    "  QUENVAULT_CONFIG        the drive configuration file, when it does not lie beside the program\n"
    "\n"
    "The command line quenvault-cli.exe does the same from a console.\n";

bool has(const std::vector<std::string>& arguments, const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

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

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

std::optional<std::string> infoRequestText(const std::vector<std::string>& arguments) {
    if (has(arguments, "--help") || has(arguments, "-h") || has(arguments, "/?")) return std::string(kHelp);
    if (has(arguments, "--version")) return std::string("Dravik Quenvault ") + QV_PROJECT_VERSION + "\n";
    return std::nullopt;
}

std::optional<int> answerInfoRequest(const std::vector<std::string>& arguments) {
    const std::optional<std::string> text = infoRequestText(arguments);
    if (!text) return std::nullopt;
    // A window program has no console of its own: the output it was handed
    // (a pipe or a file), else the console of the program that started it.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!usable(out) && AttachConsole(ATTACH_PARENT_PROCESS) != FALSE) {
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
        if (usable(out)) {
            const bool written = writeAll(out, *text);
            CloseHandle(out);
            return written ? 0 : 74;
        }
    }
    if (usable(out)) return writeAll(out, *text) ? 0 : 74;
    MessageBoxW(nullptr, widen(*text).c_str(), L"Dravik Quenvault", MB_OK | MB_ICONINFORMATION);
    return 0;
}

}  // namespace qv::win
