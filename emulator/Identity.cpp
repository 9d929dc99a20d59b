/*
 * Builds the fixed-size replies by which a drive identifies itself, from its state and, for the
 * vendor inquiry, the tags in the configuration. Each function starts from a zeroed array and
 * fills in certain positions, so the bytes it does not set go out as zero. The functions do not
 * depend on each other and change no state.
 */
#include "emulator/Identity.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qv::emu {
namespace {
// Vendor inquiry reply layout.
constexpr std::size_t kReplyMarker = 0;  // non-zero: the host treats four zero bytes as a failure
constexpr std::size_t kReplyVersionMajor = 1;
constexpr std::size_t kReplyVersionMinor = 2;
constexpr std::size_t kLowFlags = 3;
constexpr std::size_t kHighFlags = 4;
constexpr std::size_t kTagCount = 5;
constexpr std::size_t kTags = 6;
constexpr std::size_t kTagCountValue = 5;
// 6 + 4 * 5 + 8 = 34: the tags end at byte 25 and the eight bytes after them stay zero. The
// longest model then ends at byte 49.
constexpr std::size_t kModelLength = kTags + 4 * kTagCountValue + 8;
static_assert(kModelLength + 1 + 15 <= kInquiryReplySize);

// Longer text is cut at width, and no terminator is written.
void putPadded(std::span<std::uint8_t> out, std::size_t at, std::size_t width, const std::string& text) {
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), width, std::uint8_t{' '});
    std::memcpy(out.data() + at, text.data(), std::min(width, text.size()));
}
}  // namespace

std::array<std::uint8_t, kInquiryReplySize> vendorInquiryReply(const DriveState& state, const Config& config) {
    std::array<std::uint8_t, kInquiryReplySize> r{};
    r[kReplyMarker] = 0x01;
    r[kReplyVersionMajor] = state.versionMajor;
    r[kReplyVersionMinor] = state.versionMinor;
    r[kLowFlags] = 0x01;
    r[kHighFlags] = 0x00;
    r[kTagCount] = kTagCountValue;
    // The order is part of the protocol: a tag's index here must match its number in kCommandSets.
    // The static_assert below checks those numbers, not the order of this list.
    const Tag4* tags[kTagCountValue] = {&config.inquirySignature, &config.inquiryTagA, &config.vendorSignature,
                                        &config.inquiryTagB, &config.flashStatusSignature};
    static_assert(kCommandSets.inquiry == 0 && kCommandSets.vendor == 2 && kCommandSets.flashStatus == 4);
    for (std::size_t i = 0; i < kTagCountValue; ++i)
        std::copy(tags[i]->begin(), tags[i]->end(), r.begin() + kTags + 4 * i);
    std::size_t length = std::min<std::size_t>(state.model.size(), 15);
    r[kModelLength] = static_cast<std::uint8_t>(length);
    std::memcpy(r.data() + kModelLength + 1, state.model.data(), length);
    return r;
}

std::array<std::uint8_t, 16> deviceInfoReply(const DriveState& state) {
    std::array<std::uint8_t, 16> r{};
    r[0] = 0x51;
    r[1] = state.versionMajor;
    r[2] = state.versionMinor;
    r[3] = state.handshakeLevel;
    return r;
}

std::array<std::uint8_t, 4> flashStatusReply(const DriveState& state) {
    std::array<std::uint8_t, 4> r{};
    r[0] = state.flashStatusBit ? 0x80 : 0x00;
    return r;
}

std::array<std::uint8_t, 36> standardInquiryReply(const DriveState& state, Unit unit) {
    std::array<std::uint8_t, 36> r{};
    r[0] = 0x00;    // direct-access block device
    r[1] = 0x80;    // removable medium
    r[2] = 0x06;    // version
    r[3] = 0x02;    // response data format
    // Counts the bytes that follow this one: 31.
    r[4] = 36 - 5;  // additional length
    bool secured = unit == Unit::Secured;
    putPadded(r, 8, 8, state.kind == DriveKind::Supported ? "Parvelin" : "Generic");
    putPadded(r, 16, 16, secured ? "Secured Drive" : (state.kind == DriveKind::Supported ? "Flash Disk" : "USB Disk"));
    // The remainders keep the text within four characters: version 12.134 becomes "2.34", and 2.0
    // becomes "2.0" and a space.
    std::string revision = std::to_string(state.versionMajor % 10) + "." + std::to_string(state.versionMinor % 100);
    putPadded(r, 32, 4, revision);
    return r;
}

}  // namespace qv::emu
