// quenvault: the desktop program.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QMessageBox>

#include "platform/ConfigFile.h"
#include "platform/SecretMemory.h"
#include "platform/linux/HelperClient.h"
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

    auto options = qv::parseDesktopCommandLineInto<qv::ui::ProgramOptions>(commandLine);
    qv::ConfigLoadResult loaded = options.emulatorFolder ? qv::loadEmulatorConfig() : qv::loadConfig();
    if (!loaded.config && loaded.installed && loaded.error.empty() && !options.emulatorFolder) {
        // Installed: the drive configuration is root's, and the helper, which
        // serves the drives as well, hands it over.
        qv::linuxhelper::HelperWithConfig started =
            qv::linuxhelper::startHelperForConfig(qv::linuxhelper::HelperClient::installedHelperCommand());
        if (!started.config) {
            std::fprintf(stderr, "quenvault: %s\n", started.error.c_str());
            QMessageBox::critical(nullptr, QStringLiteral("Dravik Quenvault"), QString::fromStdString(started.error));
            return 1;
        }
        loaded.config = std::move(started.config);
        options.helper = std::move(started.helper);
        options.configFromHelper = true;  // placed beside the program on every Free Area from memory
    }
    if (!loaded.config) {
        std::fprintf(stderr, "quenvault: %s\n", loaded.error.c_str());
        return 1;
    }
    // A copy started from a drive (the relaunch) reads the same file.
    if (!loaded.installed) {
        ::setenv(qv::kConfigEnvVar, std::filesystem::absolute(loaded.path).c_str(), 1);
    }
    if (!options.configFromHelper) {
        options.configFile =
            std::filesystem::absolute(loaded.path).string();  // placed beside the program on every Free Area
    }
    qv::ui::DesktopProgram program(std::move(options), *loaded.config);
    if (const std::optional<int> code = program.start()) return *code;
    return QApplication::exec();
}
