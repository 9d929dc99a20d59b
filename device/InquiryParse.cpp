/*
 * Turns a raw inquiry reply into InquiryFacts and has no failure result: a field whose bytes are
 * absent keeps its default. The tag count read by parseInquiryReply steers both helpers, since
 * readTags walks that many tags and readModel uses it to find the model behind them.
 */
#include "device/InquiryParse.h"

#include <algorithm>

namespace qv {
namespace {

constexpr std::size_t kLowFlagAt = 3;
constexpr std::size_t kHighFlagAt = 4;

char asciiUpper(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
}

// Reads four bytes of tag; readTags passes only whole tags.
bool sameTag(std::span<const std::uint8_t> tag, const Tag4& known) {
    for (std::size_t i = 0; i < kInquiryTagBytes; ++i) {
        if (asciiUpper(tag[i]) != asciiUpper(known[i])) return false;
    }
    return true;
}

void readTags(std::span<const std::uint8_t> reply, std::size_t count, const Config& config, InquiryFacts& facts) {
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t at = kInquiryTagsAt + j * kInquiryTagBytes;
        // In a reply of 134 bytes the last tag that fits is j = 31, at 130 to 133.
        if (at + kInquiryTagBytes > reply.size()) break;  // the rest of the list lies beyond the reply
        const auto tag = reply.subspan(at, kInquiryTagBytes);
        const auto index = static_cast<std::uint8_t>(j);
        // Separate tests, because one tag may be configured for several roles and then sets
        // several indexes.
        if (sameTag(tag, config.inquirySignature)) facts.inquirySetIndex = index;
        if (sameTag(tag, config.vendorSignature)) facts.commandSetIndex = index;
        if (sameTag(tag, config.inquiryTagA)) facts.tagAIndex = index;
        if (sameTag(tag, config.inquiryTagB)) facts.tagBIndex = index;
        if (sameTag(tag, config.flashStatusSignature)) facts.flashStatusSetIndex = index;
    }
}

void readModel(std::span<const std::uint8_t> reply, std::size_t count, InquiryFacts& facts) {
    // With 3 tags the length byte is at 6 + 12 + 8 = 26 and the model starts at 27.
    const std::size_t lengthAt = kInquiryTagsAt + count * kInquiryTagBytes + kInquiryGapBytes;
    if (lengthAt >= reply.size()) return;
    const std::size_t length = reply[lengthAt];
    // At most 15 characters are taken, which leaves the terminating zero in place.
    if (length >= kControllerModelBytes) return;
    const std::size_t modelAt = lengthAt + 1;
    // Subtracting cannot wrap, as lengthAt lies inside the reply.
    if (length > reply.size() - modelAt) return;  // the model would run past the reply
    std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(modelAt), length, facts.controllerModel.begin());
}

}  // namespace

InquiryFacts parseInquiryReply(std::span<const std::uint8_t> reply, const Config& config) {
    InquiryFacts facts;
    if (reply.size() > kLowFlagAt) facts.lowFlag = (reply[kLowFlagAt] & 0x01) != 0;
    if (reply.size() > kHighFlagAt) facts.highFlag = reply[kHighFlagAt] & 0x80;
    if (reply.size() <= kInquiryTagCountAt) return facts;
    const std::size_t count = reply[kInquiryTagCountAt];
    readTags(reply, count, config, facts);
    readModel(reply, count, facts);
    return facts;
}

}  // namespace qv
