#pragma once
// What the emulated controller received: one entry per command, for tests and
// for the optional log file beside the image. Entries never carry payloads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/DriveState.h"

namespace qv::emu {

// Every command the emulator tells apart, vendor and standard.
enum class Operation : std::uint8_t {
    VendorInquiry,
    WriteSectors,
    ReadCapacity,
    SetAreaLayout,
    ReadSectors,
    Authenticate,
    QueryAreaState,
    SetAreaState,
    ReadDeviceInfo,
    ReadChallenge,
    ReadFlashStatus,
    SessionHandshake,
    UnknownVendor,  // 0xFC with an unknown operation or signature
    Read10,
    Write10,
    ReadCapacity10,
    TestUnitReady,
    Inquiry,
    Unknown,     // any other command block
    LockVolume,  // volume lock of a handle (for fault injection)
    // Standard commands a host's storage stack sends on its own; appended so
    // that the numbers kept in state files stay valid.
    RequestSense,
    ModeSense,
    PreventAllowRemoval,
    SynchronizeCache,
    StartStopUnit,
};

std::string_view operationName(Operation op);
std::optional<Operation> operationFromName(std::string_view name);
std::string_view unitName(Unit unit);

struct CommandLogEntry {
    Operation operation = Operation::Unknown;
    Unit unit = Unit::Free;
    std::uint8_t area = 0;      // area selector of vendor sector commands, 0 otherwise
    std::uint32_t address = 0;  // sector address (within the area or the unit)
    std::uint32_t count = 0;    // sectors or bytes, as the command counts them
    bool accepted = false;
    std::string reason;  // why a command was refused; empty when accepted

    // One line: "op=read-sectors unit=free area=7 address=0 count=1 accepted".
    std::string toLine() const;
};

}  // namespace qv::emu
