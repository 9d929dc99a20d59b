// quenvault-helper: the small privileged program through which Dravik
// Quenvault reaches its drives. Started once (through pkexec) by the program,
// it speaks the pipe protocol on its standard input and output and ends when
// its input ends. It takes no arguments.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "helper/HelperConfig.h"
#include "helper/HelperServer.h"
#include "helper/HelperUnits.h"
#include "platform/SecretMemory.h"
#include "platform/linux/PeerUser.h"

int main(int argc, char** /*argv*/) {
    if (argc > 1) {
        std::fputs("quenvault-helper: takes no arguments\n", stderr);
        return 64;
    }
    // Writes to a parent that went away fail with EPIPE instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);
    // No core files and no other process looking in: frames may carry a
    // handshake response or a security block.
    qv::protectProcessMemory();

    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fputs("quenvault-helper: cannot find its own program file\n", stderr);
        return 71;
    }
    const auto loaded = qv::helper::loadHelperConfig(exe.string(), geteuid() == 0);
    if (!loaded.config) {
        std::fprintf(stderr, "quenvault-helper: %s\n", loaded.error.c_str());
        return 78;
    }
    qv::helper::UdevUnitSource units(loaded.config->usbVendorId, loaded.config->usbProductId);
    // The drive session locks the helper holds for the program; the volume
    // locks of the units it opens leave them alone.
    qv::linuxblk::DiskSessionLocks sessions;
    // The user the helper works for: whoever made the socket pair that is its
    // standard input (the program). The volume lock undoes only the desktop
    // mounts made for that user; without one, any mount keeps a unit in use.
    const std::string client = qv::linuxblk::socketPeerUserName(STDIN_FILENO);
    qv::helper::HelperServer server(
        units,
        [&sessions, &client](const qv::linuxudev::BlockUnit& unit) {
            return qv::helper::openUnit(unit, &sessions, client);
        },
        &sessions);
    // The programs, running as their user, take the drive configuration from here.
    server.setConfig(*loaded.config);
    return server.serve(STDIN_FILENO, STDOUT_FILENO);
}
