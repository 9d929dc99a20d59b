#pragma once
// A device handle that hands every call on to another one it owns: the base
// of handles that add something around an opened device (a lock held while it
// is open, a log of its commands) and override only what they add to.
#include <memory>
#include <utility>

#include "platform/PassThrough.h"

namespace qv {

class ForwardingHandle : public DeviceHandle {
public:
    explicit ForwardingHandle(std::unique_ptr<DeviceHandle> inner) : inner_(std::move(inner)) {}

    ScsiOutcome execute(const ScsiRequest& request) override { return inner_->execute(request); }
    std::optional<std::uint32_t> queryBusType() override { return inner_->queryBusType(); }
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override { return inner_->queryScsiAddress(); }
    std::optional<std::uint32_t> queryDeviceNumber() override { return inner_->queryDeviceNumber(); }
    std::optional<std::int64_t> queryLength() override { return inner_->queryLength(); }
    OpResult lockVolume() override { return inner_->lockVolume(); }
    OpResult dismountVolume() override { return inner_->dismountVolume(); }
    OpResult unlockVolume() override { return inner_->unlockVolume(); }

protected:
    DeviceHandle& inner() { return *inner_; }
    // Closes the inner handle now (a subclass that must outlive it, such as a lock, calls it first).
    void close() { inner_.reset(); }

private:
    std::unique_ptr<DeviceHandle> inner_;
};

}  // namespace qv
