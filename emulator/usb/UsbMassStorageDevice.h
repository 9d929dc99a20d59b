#pragma once
// The emulated drive as a USB device: its descriptors, the standard and
// class control requests (Get Max LUN, Bulk-Only Mass Storage Reset, clear
// and set endpoint halt), its configuration, and the two bulk endpoints of
// the Bulk-Only transport. Knows nothing of how the packets travel.
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/usb/BulkOnlyTransport.h"
#include "emulator/usb/UsbDescriptors.h"

namespace qv::emu::usb {

// The eight bytes of a control transfer's setup stage.
struct SetupPacket {
    std::uint8_t requestType = 0;  // bit 7: device to host; bits 5-6: standard, class, vendor; bits 0-4: recipient
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

struct ControlReply {
    bool stall = false;
    std::vector<std::uint8_t> data;  // device to host: at most setup.length bytes
};

class UsbMassStorageDevice {
public:
    // maxLun: the highest logical unit number (1 for a drive with a secured unit).
    UsbMassStorageDevice(UsbIdentity identity, CommandTarget& target, std::uint8_t maxLun)
        : identity_(std::move(identity)), maxLun_(maxLun), transport_(target, maxLun) {}

    // One control transfer on endpoint 0; outData is the host's data stage.
    ControlReply control(const SetupPacket& setup, std::span<const std::uint8_t> outData);

    // SET_CONFIGURATION and SET_INTERFACE; false when the value is not offered.
    bool setConfiguration(std::uint8_t value);
    bool setInterface(std::uint8_t interface, std::uint8_t alternate);
    std::uint8_t configuration() const { return configuration_; }

    // Bulk transfers; endpoints other than the two bulk ones, or any before
    // the device is configured, stall.
    BulkStatus bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data);
    BulkInReply bulkIn(std::uint8_t endpoint, std::size_t length);

    // A reset on the bus: unconfigured, no halts, ready for a command.
    void busReset();

    const UsbIdentity& identity() const { return identity_; }
    std::uint8_t maxLun() const { return maxLun_; }

private:
    ControlReply standardRequest(const SetupPacket& setup);
    ControlReply classRequest(const SetupPacket& setup);
    ControlReply descriptor(const SetupPacket& setup) const;
    // The halt of a bulk endpoint named by its address; nullopt for another one.
    std::optional<bool> bulkEndpoint(std::uint16_t address) const;

    UsbIdentity identity_;
    std::uint8_t maxLun_;
    std::uint8_t configuration_ = 0;
    BulkOnlyTransport transport_;
};

}  // namespace qv::emu::usb
