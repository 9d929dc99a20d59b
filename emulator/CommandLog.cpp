/*
 * Turns operations, units and log entries into text, and operation names back into operations. One
 * table serves both directions, so a name that is printed can also be parsed back. Log lines use
 * the same table, so renaming a row changes the log text and the accepted input together.
 */
#include "emulator/CommandLog.h"

#include <array>
#include <utility>

namespace qv::emu {
namespace {
// An enumerator without a row still compiles and prints as "unknown". The array size has to grow
// with each row added.
constexpr std::array<std::pair<Operation, std::string_view>, 25> kNames{{
    {Operation::VendorInquiry, "vendor-inquiry"},
    {Operation::WriteSectors, "write-sectors"},
    {Operation::ReadCapacity, "read-capacity"},
    {Operation::SetAreaLayout, "set-area-layout"},
    {Operation::ReadSectors, "read-sectors"},
    {Operation::Authenticate, "authenticate"},
    {Operation::QueryAreaState, "query-area-state"},
    {Operation::SetAreaState, "set-area-state"},
    {Operation::ReadDeviceInfo, "read-device-info"},
    {Operation::ReadChallenge, "read-challenge"},
    {Operation::ReadFlashStatus, "read-flash-status"},
    {Operation::SessionHandshake, "session-handshake"},
    {Operation::UnknownVendor, "unknown-vendor"},
    {Operation::Read10, "read10"},
    {Operation::Write10, "write10"},
    {Operation::ReadCapacity10, "read-capacity10"},
    {Operation::TestUnitReady, "test-unit-ready"},
    {Operation::Inquiry, "inquiry"},
    {Operation::Unknown, "unknown"},
    {Operation::LockVolume, "lock-volume"},
    {Operation::RequestSense, "request-sense"},
    {Operation::ModeSense, "mode-sense"},
    {Operation::PreventAllowRemoval, "prevent-allow-removal"},
    {Operation::SynchronizeCache, "synchronize-cache"},
    {Operation::StartStopUnit, "start-stop-unit"},
}};
}  // namespace

std::string_view operationName(Operation op) {
    for (const auto& [value, name] : kNames)
        if (value == op) return name;
    return "unknown";
}

// Matches the whole name, case included. "unknown" has a row of its own and yields
// Operation::Unknown, while an unlisted name yields nullopt.
std::optional<Operation> operationFromName(std::string_view name) {
    for (const auto& [value, text] : kNames)
        if (text == name) return value;
    return std::nullopt;
}

std::string_view unitName(Unit unit) { return unit == Unit::Free ? "free" : "secured"; }

std::string CommandLogEntry::toLine() const {
    std::string line = "op=";
    line += operationName(operation);
    line += " unit=";
    line += unitName(unit);
    line += " area=" + std::to_string(area) + " address=" + std::to_string(address) + " count=" + std::to_string(count);
    line += accepted ? " accepted" : " refused";
    // An accepted command can carry a reason too: a dropped one ends in " accepted (injected
    // loss)".
    if (!reason.empty()) line += " (" + reason + ")";
    return line;
}

}  // namespace qv::emu
