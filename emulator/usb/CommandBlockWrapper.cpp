#include "emulator/usb/CommandBlockWrapper.h"

#include <algorithm>

#include "util/Bytes.h"

namespace qv::emu::usb {
namespace {
constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"

// Command Block Wrapper fields.
constexpr std::size_t kCbwSignatureAt = 0;
constexpr std::size_t kCbwTag = 4;
constexpr std::size_t kCbwLength = 8;
constexpr std::size_t kCbwFlags = 12;     // bit 7: data in; bits 0-6 reserved
constexpr std::size_t kCbwLun = 13;       // bits 0-3; bits 4-7 reserved
constexpr std::size_t kCbwCbLength = 14;  // bits 0-4; bits 5-7 reserved
constexpr std::size_t kCbwCb = 15;        // 16 bytes

// Command Status Wrapper fields.
constexpr std::size_t kCswTag = 4;
constexpr std::size_t kCswResidue = 8;
constexpr std::size_t kCswStatus = 12;
}  // namespace

CbwParse parseCommandBlockWrapper(std::span<const std::uint8_t> transfer, std::uint8_t maxLun) {
    CbwParse parse;
    if (transfer.size() != kCbwBytes || get_le32(transfer, kCbwSignatureAt) != kCbwSignature) return parse;
    const std::uint8_t flags = transfer[kCbwFlags];
    const std::uint8_t lun = transfer[kCbwLun];
    const std::uint8_t cbLength = transfer[kCbwCbLength];
    if ((flags & 0x7F) != 0 || (lun & 0xF0) != 0 || lun > maxLun || cbLength < 1 || cbLength > 16) {
        parse.check = CbwCheck::NotMeaningful;
        return parse;
    }
    parse.check = CbwCheck::Valid;
    CommandBlockWrapper& cbw = parse.cbw;
    cbw.tag = get_le32(transfer, kCbwTag);
    cbw.transferLength = get_le32(transfer, kCbwLength);
    cbw.dataIn = (flags & 0x80) != 0;
    cbw.lun = lun;
    cbw.cdbLength = cbLength;
    std::copy_n(transfer.begin() + kCbwCb, cbLength, cbw.cdb.begin());
    return parse;
}

std::array<std::uint8_t, kCswBytes> encodeCommandStatusWrapper(std::uint32_t tag, std::uint32_t residue,
                                                               CswStatus status) {
    std::array<std::uint8_t, kCswBytes> csw{};
    put_le32(csw, 0, kCswSignature);
    put_le32(csw, kCswTag, tag);
    put_le32(csw, kCswResidue, residue);
    csw[kCswStatus] = static_cast<std::uint8_t>(status);
    return csw;
}

}  // namespace qv::emu::usb
