/*
 * Formats a drive state as aligned text for people or as a JSON object for programs, without
 * changing the state or doing any I/O. The caller supplies the slot summaries and the signature
 * verdict, which are printed as given and not checked against the state. Both forms name the drive
 * kind and walk the area table through the same helpers, so they list the same entries under the
 * same rules.
 */
#include "emulator/Inspect.h"

#include <sstream>

#include "util/Bytes.h"

namespace qv::emu {
namespace {
const char* kindName(DriveKind kind) {
    switch (kind) {
        case DriveKind::Supported: return "supported";
        case DriveKind::Foreign: return "foreign";
        case DriveKind::System: return "system";
    }
    // Reached only when kind holds a number outside the three enumerators.
    return "unknown";
}

struct TableEntry {
    std::uint32_t start, size;
    std::uint8_t type;
};

// Quotes a string for JSON, putting a backslash before quotes and backslashes. Control characters
// are dropped, not escaped, so a tab inside a serial disappears from the output.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as control characters and UTF-8 text would lose them.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

// Visits the seven 16-byte entries that follow the table's first 16 bytes, skipping those of type
// 0. The first entry has its start at byte 16, its size at 20 and its type at 24. The declared
// count in byte 9 is not consulted, so the number of visits can differ from it.
template <typename Fn>
void forEachEntry(const DriveState& s, Fn fn) {
    for (std::size_t at = 16; at < 128; at += 16) {
        TableEntry e{get_be32(s.areaTable, at), get_be32(s.areaTable, at + 4), s.areaTable[at + 8]};
        if (e.type != 0) fn(e);
    }
}
}  // namespace

std::string inspectText(const DriveState& s, const std::array<SlotSummary, 8>& slots, bool signatureOk) {
    std::ostringstream o;
    o << "kind:             " << kindName(s.kind) << "\n";
    // The int casts matter: a std::uint8_t sent to a stream prints as a character, not a number.
    o << "model:            " << s.model << " version " << int(s.versionMajor) << "." << int(s.versionMinor)
      << ", handshake level " << int(s.handshakeLevel) << ", flash status bit " << (s.flashStatusBit ? 1 : 0) << "\n";
    o << "usb:              " << s.usbVendorId << ":" << s.usbProductId << " serial " << s.serial << "\n";
    // Widening comes before the multiplication, since 8388608 sectors already make 4294967296
    // bytes, which wraps to 0 in 32 bits.
    o << "capacity:         " << s.mediumSectors << " sectors (" << (std::uint64_t{s.mediumSectors} * 512)
      << " bytes)\n";
    o << "allocation unit:  " << s.allocationUnit << " sectors\n";
    auto area = [&](const char* name, AreaRange r) { o << name << r.start << " + " << r.size << " sectors\n"; };
    area("free area:        ", s.freeArea);
    area("protected area:   ", s.protectedArea);
    area("security area:    ", s.securityArea);
    o << "lock state:       " << (s.lockState == 0 ? "locked" : "unlocked") << "\n";
    o << "session:          " << (s.sessionOpen ? "open" : "closed") << "\n";
    o << "area table:       " << (signatureOk ? "signature ok" : "no signature") << ", " << int(s.areaTable[9])
      << " entries declared\n";
    forEachEntry(s, [&](const TableEntry& e) {
        o << "  type " << int(e.type) << ": start " << e.start << ", size " << e.size << "\n";
    });
    o << "security slots:  ";
    for (const SlotSummary& slot : slots) {
        // The free flag decides, not the tag: a slot whose byte 0 is zero but byte 1 is not counts
        // as used and prints as tag0.
        if (slot.free)
            o << " free";
        else
            o << " tag" << int(slot.tag);
    }
    o << "\n";
    return o.str();
}

std::string inspectJson(const DriveState& s, const std::array<SlotSummary, 8>& slots, bool signatureOk) {
    std::ostringstream o;
    auto range = [&](AreaRange r) {
        return "{\"start\": " + std::to_string(r.start) + ", \"size\": " + std::to_string(r.size) + "}";
    };
    o << "{\n";
    o << "  \"kind\": \"" << kindName(s.kind) << "\",\n";
    o << "  \"model\": " << jsonString(s.model) << ",\n";
    // Kept as a string because as a JSON number version 2.10 would equal 2.1.
    o << "  \"version\": \"" << int(s.versionMajor) << "." << int(s.versionMinor) << "\",\n";
    o << "  \"handshakeLevel\": " << int(s.handshakeLevel) << ",\n";
    o << "  \"flashStatusBit\": " << (s.flashStatusBit ? "true" : "false") << ",\n";
    o << "  \"usbVendorId\": " << jsonString(s.usbVendorId) << ",\n";
    o << "  \"usbProductId\": " << jsonString(s.usbProductId) << ",\n";
    o << "  \"serial\": " << jsonString(s.serial) << ",\n";
    o << "  \"capacitySectors\": " << s.mediumSectors << ",\n";
    o << "  \"allocationUnit\": " << s.allocationUnit << ",\n";
    o << "  \"freeArea\": " << range(s.freeArea) << ",\n";
    o << "  \"protectedArea\": " << range(s.protectedArea) << ",\n";
    o << "  \"securityArea\": " << range(s.securityArea) << ",\n";
    // Only lock state 0 means locked; every other value reads as unlocked, the same rule as in the
    // text form.
    o << "  \"locked\": " << (s.lockState == 0 ? "true" : "false") << ",\n";
    o << "  \"sessionOpen\": " << (s.sessionOpen ? "true" : "false") << ",\n";
    o << "  \"areaTable\": {\"signatureOk\": " << (signatureOk ? "true" : "false") << ", \"entries\": [";
    // Commas hang on this flag because forEachEntry skips unused entries and passes no index, so
    // the first one visited may sit anywhere in the table.
    bool first = true;
    forEachEntry(s, [&](const TableEntry& e) {
        o << (first ? "" : ", ") << "{\"type\": " << int(e.type) << ", \"start\": " << e.start
          << ", \"size\": " << e.size << "}";
        first = false;
    });
    o << "]},\n";
    o << "  \"securitySlots\": [";
    // Free slots are written as null, not left out, so an element's position in the array remains
    // its slot number.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        o << (i ? ", " : "");
        if (slots[i].free)
            o << "null";
        else
            o << int(slots[i].tag);
    }
    o << "]\n}\n";
    return o.str();
}

}  // namespace qv::emu
