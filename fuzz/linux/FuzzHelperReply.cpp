// Replies as the program reads them from the helper.
#include <array>
#include <cstdint>
#include <span>

#include "platform/linux/HelperProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = qv::helperproto::decodeReply(std::span<const std::uint8_t>(data, size));
    if (!reply) return 0;
    // The caller's buffer size decides how much data the answer must carry.
    std::array<std::uint8_t, 256> dataIn{};
    const std::size_t want = reply->body.empty() ? 0 : reply->body.size() % (dataIn.size() + 1);
    qv::helperproto::decodeOutcome(reply->body, std::span<std::uint8_t>(dataIn.data(), want));
    qv::helperproto::decodeOutcome(reply->body, {});
    return 0;
}
