/*
 * Answers the emulated drive's control requests and decides which bulk transfers reach the
 * transport. control() sorts a request by type into standardRequest() or classRequest(), which
 * return data or a stall, and then fits the reply to what the host asked for. The shared state is
 * configuration_: while it is zero both bulk directions stall, so the host has to select a
 * configuration first. Endpoint halts are kept in transport_, not here.
 */
#include "emulator/usb/UsbMassStorageDevice.h"

namespace qv::emu::usb {
namespace {
// Request types (bits 5-6) and recipients (bits 0-4) of bmRequestType.
constexpr std::uint8_t kTypeStandard = 0;
// Compared with the type field after it is shifted down, so 1 here is 0x20 in the raw byte.
constexpr std::uint8_t kTypeClass = 1;
constexpr std::uint8_t kRecipientDevice = 0;
constexpr std::uint8_t kRecipientInterface = 1;
constexpr std::uint8_t kRecipientEndpoint = 2;
constexpr std::uint8_t kDeviceToHost = 0x80;

// Standard requests.
constexpr std::uint8_t kGetStatus = 0;
constexpr std::uint8_t kClearFeature = 1;
constexpr std::uint8_t kSetFeature = 3;
constexpr std::uint8_t kSetAddress = 5;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kGetConfiguration = 8;
constexpr std::uint8_t kSetConfiguration = 9;
constexpr std::uint8_t kGetInterface = 10;
constexpr std::uint8_t kSetInterface = 11;
constexpr std::uint16_t kEndpointHalt = 0;
constexpr std::uint16_t kRemoteWakeup = 1;

// Class requests of the Bulk-Only transport.
constexpr std::uint8_t kGetMaxLun = 0xFE;
constexpr std::uint8_t kMassStorageReset = 0xFF;

ControlReply stall() { return ControlReply{true, {}}; }
ControlReply done(std::vector<std::uint8_t> data = {}) { return ControlReply{false, std::move(data)}; }
}  // namespace

ControlReply UsbMassStorageDevice::control(const SetupPacket& setup, std::span<const std::uint8_t> outData) {
    const bool toHost = (setup.requestType & kDeviceToHost) != 0;
    // None of the requests offered carries data from the host.
    if (!toHost && (setup.length != 0 || !outData.empty())) return stall();
    // For example 0xA1 >> 5 is 5, and 5 & 3 is 1: a class request. Types 2 and 3 stall.
    const std::uint8_t type = (setup.requestType >> 5) & 0x03;
    ControlReply reply = type == kTypeStandard ? standardRequest(setup)
                         : type == kTypeClass  ? classRequest(setup)
                                               : stall();
    // Handlers need not care about direction: a stall or a host-to-device request leaves here
    // without data.
    if (reply.stall || !toHost) reply.data.clear();
    // A host may ask for less than there is: with length 9 it gets the first 9 bytes of a longer
    // descriptor. A shorter reply is not padded.
    if (reply.data.size() > setup.length) reply.data.resize(setup.length);
    return reply;
}

// The bool inside is the direction, true for IN, as the transport's halt methods take it. Callers
// must test for presence first, since the OUT endpoint is a present false.
std::optional<bool> UsbMassStorageDevice::bulkEndpoint(std::uint16_t address) const {
    if (address == kBulkInEndpoint) return true;
    if (address == kBulkOutEndpoint) return false;
    return std::nullopt;
}

ControlReply UsbMassStorageDevice::standardRequest(const SetupPacket& setup) {
    const std::uint8_t recipient = setup.requestType & 0x1F;
    const bool toHost = (setup.requestType & kDeviceToHost) != 0;
    // Endpoint 0 can be named in either direction, hence two addresses.
    const bool controlEndpoint = setup.index == 0x00 || setup.index == 0x80;
    const std::optional<bool> bulk = bulkEndpoint(setup.index);
    switch (setup.request) {
        case kGetStatus:
            // Status is two bytes, low byte first. For an endpoint bit 0 is the halt; the device
            // and interface have no bit to report.
            if (!toHost || setup.value != 0) return stall();
            if (recipient == kRecipientDevice || (recipient == kRecipientInterface && setup.index == 0))
                return done({0, 0});
            if (recipient == kRecipientEndpoint && controlEndpoint) return done({0, 0});
            // Here bulk asks whether the address is a bulk endpoint, and *bulk which of the two.
            if (recipient == kRecipientEndpoint && bulk)
                return done({static_cast<std::uint8_t>(transport_.halted(*bulk) ? 1 : 0), 0});
            return stall();
        case kClearFeature:
        case kSetFeature: {
            if (toHost) return stall();
            const bool set = setup.request == kSetFeature;
            if (recipient == kRecipientEndpoint && setup.value == kEndpointHalt && bulk) {
                if (set)
                    transport_.setHalt(*bulk);
                else
                    transport_.clearHalt(*bulk);
                return done();
            }
            // Endpoint 0 keeps no halt, so clearing it succeeds with nothing to do, while setting
            // it falls through to a stall.
            if (recipient == kRecipientEndpoint && setup.value == kEndpointHalt && controlEndpoint && !set)
                return done();
            if (recipient == kRecipientDevice && setup.value == kRemoteWakeup && !set) return done();
            return stall();
        }
        // The address is acknowledged but not stored; nothing in this class depends on it.
        case kSetAddress: return toHost || recipient != kRecipientDevice ? stall() : done();
        case kGetDescriptor: return toHost && recipient == kRecipientDevice ? descriptor(setup) : stall();
        case kGetConfiguration: return toHost && recipient == kRecipientDevice ? done({configuration_}) : stall();
        // The range is checked before the cast, or 0x0101 would pass as 1. setConfiguration()
        // comes last in the chain because it changes state, and must not run for a malformed
        // request.
        case kSetConfiguration:
            return !toHost && recipient == kRecipientDevice && setup.value <= 0xFF &&
                           setConfiguration(static_cast<std::uint8_t>(setup.value))
                       ? done()
                       : stall();
        case kGetInterface:
            return toHost && recipient == kRecipientInterface && setup.index == 0 && configuration_ != 0 ? done({0})
                                                                                                         : stall();
        // Index and value are range-checked before narrowing too: 0x0100 would otherwise become 0
        // and be accepted.
        case kSetInterface:
            return !toHost && recipient == kRecipientInterface && setup.index <= 0xFF && setup.value <= 0xFF &&
                           setInterface(static_cast<std::uint8_t>(setup.index), static_cast<std::uint8_t>(setup.value))
                       ? done()
                       : stall();
        default: return stall();
    }
}

ControlReply UsbMassStorageDevice::classRequest(const SetupPacket& setup) {
    if ((setup.requestType & 0x1F) != kRecipientInterface || setup.index != 0 || setup.value != 0) return stall();
    const bool toHost = (setup.requestType & kDeviceToHost) != 0;
    // The answer is one byte, so a host that leaves no room for it gets a stall.
    if (setup.request == kGetMaxLun && toHost && setup.length >= 1) return done({maxLun_});
    if (setup.request == kMassStorageReset && !toHost && setup.length == 0) {
        // Resets the transport only; configuration_ keeps its value, so bulk transfers can go on
        // without a new SET_CONFIGURATION.
        transport_.reset();
        return done();
    }
    return stall();
}

// The high byte of value is the descriptor type and the low byte its index: 0x0302 asks for type
// 3, index 2. The language in setup.index is not consulted.
ControlReply UsbMassStorageDevice::descriptor(const SetupPacket& setup) const {
    const auto type = static_cast<std::uint8_t>(setup.value >> 8);
    const auto index = static_cast<std::uint8_t>(setup.value & 0xFF);
    switch (type) {
        case kDeviceDescriptor: return index == 0 ? done(deviceDescriptor(identity_)) : stall();
        case kConfigurationDescriptor: return index == 0 ? done(configurationDescriptor()) : stall();
        case kDeviceQualifierDescriptor: return index == 0 ? done(deviceQualifierDescriptor()) : stall();
        case kStringDescriptor: {
            auto text = stringDescriptor(identity_, index);
            return text ? done(std::move(*text)) : stall();
        }
        default: return stall();
    }
}

// Zero is accepted and unconfigures the device. A refused value returns before anything changes.
// The check belongs here because the redirection connection calls this directly, without
// control().
bool UsbMassStorageDevice::setConfiguration(std::uint8_t value) {
    if (value != 0 && value != kConfigurationValue) return false;
    configuration_ = value;
    transport_.busReset();  // a new configuration starts its endpoints afresh
    return true;
}

// Interface 0 has the single alternate 0, so selecting it again changes nothing but still resets
// the transport.
bool UsbMassStorageDevice::setInterface(std::uint8_t interface, std::uint8_t alternate) {
    if (configuration_ == 0 || interface != 0 || alternate != 0) return false;
    transport_.busReset();
    return true;
}

// The gate comes before the transport, so data for a wrong endpoint or an unconfigured device
// never reaches its command handling.
BulkStatus UsbMassStorageDevice::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    if (configuration_ == 0 || endpoint != kBulkOutEndpoint) return BulkStatus::Stall;
    return transport_.bulkOut(data);
}

BulkInReply UsbMassStorageDevice::bulkIn(std::uint8_t endpoint, std::size_t length) {
    if (configuration_ == 0 || endpoint != kBulkInEndpoint) return BulkInReply{BulkStatus::Stall, {}};
    return transport_.bulkIn(length);
}

void UsbMassStorageDevice::busReset() {
    // The configuration stays, as a redirected device's does after its reset.
    transport_.busReset();
}

}  // namespace qv::emu::usb
