#pragma once
// What discovery reads from the controller's 134-byte inquiry reply:
//   byte 1, 2      version, major and minor
//   byte 3         bit 0: the low flag
//   byte 4         bit 7: the high flag
//   byte 5         N, the number of command-set tags
//   byte 6..       N tags of four ASCII characters; a tag's position is the
//                  command-set index the host puts in CDB byte 1
//   then 8 bytes not interpreted, one byte L, and L bytes of controller model.
// The reply comes from the drive and is untrusted: every read stays inside it,
// tags that do not fit whole are ignored, and a model that does not fit (or is
// 16 bytes or longer) is left empty.
#include <array>
#include <cstdint>
#include <span>

#include "util/Config.h"

namespace qv {

inline constexpr std::size_t kInquiryTagCountAt = 5;  // N
inline constexpr std::size_t kInquiryTagsAt = 6;      // first tag
inline constexpr std::size_t kInquiryTagBytes = 4;
inline constexpr std::size_t kInquiryGapBytes = 8;  // between the tags and L
inline constexpr std::size_t kControllerModelBytes = 16;

struct InquiryFacts {
    bool lowFlag = false;       // bit 0 of byte 3
    std::uint8_t highFlag = 0;  // byte 4 AND 0x80
    std::uint8_t inquirySetIndex = 0;
    std::uint8_t commandSetIndex = 0;
    std::uint8_t tagAIndex = 0;
    std::uint8_t tagBIndex = 0;
    std::uint8_t flashStatusSetIndex = 0;
    std::array<char, kControllerModelBytes> controllerModel{};  // zero-terminated; empty when absent
};

// A set index whose tag is absent stays 0; a tag listed twice keeps its later
// position. Tags compare letter by letter without regard to case.
InquiryFacts parseInquiryReply(std::span<const std::uint8_t> reply, const Config& config);

}  // namespace qv
