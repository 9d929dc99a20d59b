/*
 * Test support that lets the command layer run without hardware or real waiting. A test queues
 * answers on a Bench's device, passes the Bench's context to the function under test, then
 * inspects the recorded commands and the virtual clock's sleeps. Each call to execute takes one
 * answer from the front of the queue, so retries use up entries too and the queue order has to
 * match the order of attempts.
 */
#pragma once
// A scripted DeviceHandle for the command layer's tests: it records every
// command it is given and answers from a queue of outcomes and reply bytes
// (GOOD and no reply bytes once the queue is empty).
#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "device/CommandContext.h"
#include "platform/Clock.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv::test {

struct SentCommand {
    std::vector<std::uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    std::size_t length = 0;
    std::uint32_t timeoutSeconds = 0;
    std::vector<std::uint8_t> dataOut;  // what a host-to-device command carried

    // Vendor frames carry their operation code in byte 2. In a WRITE(10) frame the same byte
    // belongs to the block address, so use this for vendor frames only.
    std::uint8_t operation() const { return cdb.size() > 2 ? cdb[2] : 0; }
};

struct Answer {
    ScsiOutcome outcome = ScsiOutcome::ok();
    std::vector<std::uint8_t> reply;  // copied into a device-to-host buffer (at most its size)
};

inline ScsiOutcome checkCondition() {
    ScsiOutcome o{ResultCategory::CheckCondition, 0x02, 0, 18, {}};
    // 0x70 marks fixed-format sense data, in which the sense key sits in the low four bits of byte
    // 2.
    o.sense[0] = 0x70;
    o.sense[2] = 0x05;  // ILLEGAL REQUEST
    return o;
}
inline ScsiOutcome busyStatus() { return ScsiOutcome{ResultCategory::Status, 0x08, 0, 0, {}}; }
inline ScsiOutcome transportFailure() { return ScsiOutcome{ResultCategory::Transport, 0, 0, 0, {}}; }

class FakeDevice final : public DeviceHandle {
public:
    std::vector<SentCommand> sent;
    std::deque<Answer> answers;

    void answer(ScsiOutcome outcome, std::vector<std::uint8_t> reply = {}) {
        answers.push_back(Answer{outcome, std::move(reply)});
    }
    // Entries the command does not use stay queued for the next one; if n is below the attempt
    // limit, the following attempt succeeds.
    void failNext(std::size_t n, ScsiOutcome outcome) {
        for (std::size_t i = 0; i < n; ++i) answer(outcome);
    }

    ScsiOutcome execute(const ScsiRequest& request) override {
        SentCommand s;
        s.cdb.assign(request.cdb.begin(), request.cdb.end());
        s.direction = request.direction;
        s.length = request.data.size();
        s.timeoutSeconds = request.timeoutSeconds;
        if (request.direction == DataDirection::ToDevice) s.dataOut.assign(request.data.begin(), request.data.end());
        // Recorded before the outcome is chosen, so failed attempts count in sent as well.
        sent.push_back(std::move(s));
        if (answers.empty()) return ScsiOutcome::ok();
        Answer a = std::move(answers.front());
        answers.pop_front();
        if (request.direction == DataDirection::FromDevice) {
            // The reply is copied whatever the outcome, so a failing answer can still fill the
            // buffer. A 4-byte reply to a 16-byte request leaves the other 12 bytes as they were.
            std::copy_n(a.reply.begin(), std::min(a.reply.size(), request.data.size()), request.data.begin());
        }
        return a.outcome;
    }

    std::optional<std::uint32_t> queryBusType() override { return std::nullopt; }
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override { return std::nullopt; }
    std::optional<std::uint32_t> queryDeviceNumber() override { return std::nullopt; }
    std::optional<std::int64_t> queryLength() override { return std::nullopt; }
    OpResult lockVolume() override { return OpResult::success(); }
    OpResult dismountVolume() override { return OpResult::success(); }
    OpResult unlockVolume() override { return OpResult::success(); }
};

// Needs at least four characters, since indexing a string_view is unchecked.
inline Tag4 tag(std::string_view s) {
    return Tag4{std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]), std::uint8_t(s[3])};
}

inline Config testConfig() {
    Config c;
    c.vendorSignature = tag("VSIG");
    c.inquirySignature = tag("ISIG");
    c.flashStatusSignature = tag("FSIG");
    constexpr std::string_view response = "Response-11";
    std::copy(response.begin(), response.end(), c.handshakeResponse.span().begin());
    c.keystreamTapA = 3;
    c.keystreamTapB = 9;
    c.tagConstant = 0x5A;
    return c;
}

// A device, a virtual clock and a configuration wired into one context.
struct Bench {
    FakeDevice device;
    VirtualClock clock;
    Config config = testConfig();
    // Members initialise in declaration order, so ctx must stay below the three members it is
    // built from.
    CommandContext ctx{device, clock, config};
};

}  // namespace qv::test
