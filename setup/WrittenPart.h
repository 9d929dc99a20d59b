#pragma once
// What a setup or a format was writing when a write failed or did not read
// back: the part of the drive a device error names.
#include <cstdint>

namespace qv {

enum class WrittenPart : std::uint8_t {
    None,           // no write of a setup or format: a read, a lock, another command
    AreaTable,      // the area table
    AreaLayout,     // the controller's area layout
    ProtectedArea,  // the Protected Area's file system
    FreeArea,       // the Free Area's file system, or the program file placed on it
    SecurityBlock,  // the security block that keeps the password
};

// Plain words for the part ("the area table"), for logs and the command line; "" for None.
constexpr const char* writtenPartName(WrittenPart part) {
    switch (part) {
        case WrittenPart::AreaTable: return "the area table";
        case WrittenPart::AreaLayout: return "the area layout";
        case WrittenPart::ProtectedArea: return "the Protected Area";
        case WrittenPart::FreeArea: return "the Free Area";
        case WrittenPart::SecurityBlock: return "the security block";
        case WrittenPart::None: break;
    }
    return "";
}

}  // namespace qv
