// quenvault-cli: Dravik Quenvault drives from the command line.
#include <iostream>

#include "cli/CliApp.h"
#include "cli/Termination.h"
#include "platform/SecretMemory.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/DllSearch.h"
#include "platform/windows/WideText.h"

int wmain(int argc, wchar_t** argv) {
    qv::win::restrictDllSearchToSystem();  // before anything can load a DLL
    // Texts go out as UTF-8; the console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    qv::cli::installTerminationHandling();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(qv::win::narrow(argv[i]));
    return qv::cli::runCli(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
    qv::protectProcessMemory();  // before any password or drive data is in memory
    qv::cli::installTerminationHandling();
    std::vector<std::string> args(argv + 1, argv + argc);
    return qv::cli::runCli(args, std::cout, std::cerr);
}
#endif
