// Feeds arbitrary inquiry replies (of any length up to a few hundred bytes) to
// the parser; the sanitizers catch any read outside the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "device/InquiryParse.h"

namespace {

qv::Config fuzzConfig() {
    qv::Config config;
    std::memcpy(config.vendorSignature.data(), "DQVC", 4);
    std::memcpy(config.inquirySignature.data(), "DQVI", 4);
    std::memcpy(config.flashStatusSignature.data(), "DQVF", 4);
    std::memcpy(config.inquiryTagA.data(), "DQVA", 4);
    std::memcpy(config.inquiryTagB.data(), "DQVB", 4);
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qv::Config config = fuzzConfig();
    const qv::InquiryFacts facts = qv::parseInquiryReply(std::span<const std::uint8_t>(data, size), config);
    // The model is always terminated inside its 16 bytes.
    if (std::memchr(facts.controllerModel.data(), 0, facts.controllerModel.size()) == nullptr) __builtin_trap();
    return 0;
}
