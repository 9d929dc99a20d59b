#pragma once
// One connection of a usbredir peer (QEMU's usb-redir device, which puts the
// device on its virtual USB bus) to the emulated drive's USB device. This
// side is the protocol's "USB host" end: it announces the device, then
// answers every control and bulk packet at once, in order.
#include <cstdint>
#include <ostream>
#include <string>

#include "emulator/usb/UsbMassStorageDevice.h"

struct usbredirparser;

namespace qv::emu::usb {

class UsbRedirConnection {
public:
    // fd: the connected socket, owned by the caller. trace: where each
    // packet is described, or nullptr.
    UsbRedirConnection(int fd, UsbMassStorageDevice& device, std::ostream* trace);
    ~UsbRedirConnection();
    UsbRedirConnection(const UsbRedirConnection&) = delete;
    UsbRedirConnection& operator=(const UsbRedirConnection&) = delete;

    // Reads what the peer sent and answers it. False once the connection is
    // over: the peer closed it, it failed, or the drive vanished (an unplug:
    // the packet that found it gone is never answered).
    bool service();
    // Why the connection ended.
    const std::string& endReason() const { return endReason_; }

private:
    struct Callbacks;
    friend struct Callbacks;

    void announceDevice();
    void end(const std::string& reason);
    void traceLine(const std::string& line);

    int fd_;
    UsbMassStorageDevice& device_;
    std::ostream* trace_;
    usbredirparser* parser_ = nullptr;
    bool over_ = false;
    std::string endReason_;
};

}  // namespace qv::emu::usb
