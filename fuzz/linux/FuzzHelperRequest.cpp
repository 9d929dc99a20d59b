// Requests as the helper reads them: decoding must stay within the payload,
// a decoded request must encode back to the same bytes, and answering it
// (with no units present) must not misbehave. Run it with -max_len above the
// largest frame (fuzz/options/fuzz_helper_request), or data-out requests of
// real size are never tried.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "helper/HelperServer.h"

namespace {

class NoUnits final : public qv::helper::UnitSource {
public:
    std::vector<qv::linuxudev::BlockUnit> supportedUnits() override { return {}; }
    qv::OpResult eject(const std::vector<qv::linuxudev::BlockUnit>&, std::uint32_t) override {
        return qv::OpResult::failure(1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> payload(data, size);
    if (const auto request = qv::helperproto::decodeRequest(payload)) {
        const auto again = qv::helperproto::encodeRequest(*request);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    NoUnits units;
    qv::helper::HelperServer server(
        units, [](const qv::linuxudev::BlockUnit&) { return std::unique_ptr<qv::DeviceHandle>{}; });
    const auto reply = server.handle(payload);
    if (!qv::helperproto::decodeReply(qv::helperproto::encodeReply(reply))) std::abort();
    return 0;
}
