// Dravik Quenvault on Windows: the desktop program's entry. It reads the
// drive configuration, puts the program together (winui/DesktopProgram.h)
// and runs its message loop until the program ends.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/ConfigFile.h"
#include "platform/SecretMemory.h"
#include "platform/windows/DllSearch.h"
#include "platform/windows/WideText.h"
#include "winui/DesktopProgram.h"
#include "winui/ProgramInfo.h"

namespace {

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(qv::win::narrow(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    qv::win::restrictDllSearchToSystem();  // before anything can load a DLL
    const std::vector<std::string> arguments = commandLineArguments();
    // --help and --version print and exit: no configuration, no window, no copy of the program.
    if (const std::optional<int> code = qv::win::answerInfoRequest(arguments)) return *code;
    qv::protectProcessMemory();  // before any password or drive data is in memory
    // OLE for the imaging component and for refusing drag and drop on the password fields.
    const HRESULT ole = OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    int exitCode = 1;
    const qv::ConfigLoadResult loaded = qv::loadConfig();
    if (!loaded.config) {
        MessageBoxW(nullptr, qv::win::widen(loaded.error).c_str(), L"Dravik Quenvault", MB_OK | MB_ICONERROR);
    } else {
        auto options = qv::parseDesktopCommandLineInto<qv::win::ProgramOptions>(arguments);
        options.configFile = loaded.path;  // placed beside the program on every Free Area
        qv::win::DesktopProgram program(std::move(options), *loaded.config);
        const std::optional<int> early = program.start();
        exitCode = early ? *early : program.run();
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    return exitCode;
}
