// quenvault: the desktop program.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include <QApplication>

#include "platform/ConfigFile.h"
#include "platform/SecretMemory.h"
#include "ui/DesktopProgram.h"
#include "ui/ProgramInfo.h"

int main(int argc, char** argv) {
    std::vector<std::string> commandLine;
    for (int i = 1; i < argc; ++i) commandLine.emplace_back(argv[i]);
    // --help and --version print and exit: no window, no copy of the program, nothing left running.
    if (const std::optional<int> code = qv::ui::answerInfoRequest(commandLine, std::cout)) return *code;
    qv::protectProcessMemory();  // before any password or drive data is in memory
    QApplication app(argc, argv);
    QApplication::setApplicationName("quenvault");
    QApplication::setApplicationDisplayName("Dravik Quenvault");
    QApplication::setOrganizationName("Parvelin");
    // The window hides to the notification area; the program ends only through its own exit paths.
    QApplication::setQuitOnLastWindowClosed(false);

    const qv::ConfigLoadResult loaded = qv::loadConfig();
    if (!loaded.config) {
        std::fprintf(stderr, "quenvault: %s\n", loaded.error.c_str());
        return 1;
    }
    // A copy started from a drive (the relaunch) reads the same file.
    if (!loaded.installed) {
        ::setenv(qv::kConfigEnvVar, std::filesystem::absolute(loaded.path).c_str(), 1);
    }
    qv::ui::DesktopProgram program(qv::ui::parseCommandLine(commandLine), *loaded.config);
    if (const std::optional<int> code = program.start()) return *code;
    return QApplication::exec();
}
