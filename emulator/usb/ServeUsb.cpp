#include "emulator/usb/ServeUsb.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "emulator/ImageDrive.h"
#include "emulator/usb/CommandTarget.h"
#include "emulator/usb/DriveUsbIdentity.h"
#include "emulator/usb/ListenAddress.h"
#include "emulator/usb/UsbRedirConnection.h"

namespace qv::emu::usb {
namespace {

struct ServeOptions {
    std::string image;
    std::string addressText;
    ListenAddress address;
    UsbStrings strings;
    bool once = false;
    bool trace = false;
};

// The options after IMAGE; nullopt with *problem set when they do not parse.
std::optional<ServeOptions> parse(const std::vector<std::string>& a, std::string* problem) {
    if (a.empty() || a[0].starts_with("--")) {
        *problem = "serve-usb needs IMAGE";
        return std::nullopt;
    }
    ServeOptions o;
    o.image = a[0];
    bool haveAddress = false;
    for (std::size_t i = 1; i < a.size(); ++i) {
        const std::string& option = a[i];
        if (option == "--once") {
            o.once = true;
        } else if (option == "--trace") {
            o.trace = true;
        } else if (option != "--listen" && option != "--manufacturer" && option != "--product") {
            *problem = "unknown option: " + option;
            return std::nullopt;
        } else if (i + 1 >= a.size()) {
            *problem = "missing value for " + option;
            return std::nullopt;
        } else if (option == "--listen") {
            auto address = parseListenAddress(a[++i]);
            if (!address) {
                *problem = "bad listen address: " + a[i];
                return std::nullopt;
            }
            o.address = *address;
            o.addressText = a[i];
            haveAddress = true;
        } else {
            (option == "--manufacturer" ? o.strings.manufacturer : o.strings.product) = a[++i];
        }
    }
    if (!haveAddress) {
        *problem = "serve-usb needs --listen";
        return std::nullopt;
    }
    return o;
}

// Blocks SIGINT and SIGTERM and delivers them through a descriptor.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set_, &previous_);
        fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
    }
    ~StopSignals() {
        if (fd_ >= 0) ::close(fd_);
        ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
    int fd() const { return fd_; }

private:
    sigset_t set_{};
    sigset_t previous_{};
    int fd_ = -1;
};

// Waits until fd is readable; false when a stop signal came first.
bool waitReadable(int fd, const StopSignals& signals) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return (fds[1].revents & POLLIN) == 0;
}

// Serves one plugged session. Returns false when a stop signal ended it.
bool serveConnection(int fd, const ServeOptions& o, const Config& config, std::ostream& out, std::ostream& err,
                     const StopSignals& signals, bool& failed) {
    std::string error;
    auto drive = ImageDrive::open(o.image, config, &error);
    const DriveResult powered = drive ? drive->replug() : DriveResult{false, error};
    const auto state = drive ? drive->snapshot() : std::nullopt;
    if (!powered.ok || !state) {
        err << "quenvault-emu: " << (powered.ok ? "cannot read the drive state" : powered.error) << "\n";
        failed = true;
        return false;
    }
    out << "quenvault-emu: plugged in (power-on " << state->powerOnCount << ")\n" << std::flush;
    ImageDriveTarget target(*drive);
    UsbMassStorageDevice device(identityOf(*state, o.strings), target, maxLunOf(*state));
    UsbRedirConnection connection(fd, device, o.trace ? &err : nullptr);
    bool stopped = false;
    while (connection.service()) {
        if (!waitReadable(fd, signals)) {
            stopped = true;
            break;
        }
    }
    out << "quenvault-emu: unplugged (" << (stopped ? "stopped" : connection.endReason()) << ")\n" << std::flush;
    return !stopped;
}

}  // namespace

int runServeUsb(const std::vector<std::string>& args, const Config& config, std::ostream& out, std::ostream& err) {
    std::string problem;
    const auto options = parse(args, &problem);
    if (!options) {
        err << "quenvault-emu: " << problem << "\nusage: " << kServeUsbUsage << "\n";
        return 2;
    }
    {
        std::string error;
        if (!ImageDrive::open(options->image, config, &error)) {
            err << "quenvault-emu: " << error << "\n";
            return 1;
        }
    }
    StopSignals signals;
    std::string error;
    const int listener = openListener(options->address, &error);
    if (listener < 0) {
        err << "quenvault-emu: " << error << "\n";
        return 1;
    }
    out << "quenvault-emu: " << options->image << " waits as a USB drive on " << options->addressText << "\n"
        << std::flush;
    bool failed = false;
    while (waitReadable(listener, signals)) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const bool goOn = serveConnection(fd, *options, config, out, err, signals, failed);
        ::close(fd);
        if (!goOn || options->once) break;
    }
    ::close(listener);
    if (options->address.unixSocket) ::unlink(options->address.path.c_str());
    return failed ? 1 : 0;
}

}  // namespace qv::emu::usb
