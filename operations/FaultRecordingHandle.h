#pragma once
// A device handle that hands every command on and keeps what the last failed
// one gave back, so that an operation's failure can say which command failed
// and how (a retried command that then succeeded leaves it set).
#include <optional>

#include "operations/DriveFailure.h"
#include "platform/ForwardingHandle.h"

namespace qv {

class FaultRecordingHandle final : public ForwardingHandle {
public:
    using ForwardingHandle::ForwardingHandle;
    ScsiOutcome execute(const ScsiRequest& request) override {
        ScsiOutcome outcome = ForwardingHandle::execute(request);
        if (!outcome.good()) last_ = faultOf(request.cdb, outcome);
        return outcome;
    }
    const std::optional<DeviceFault>& lastFault() const { return last_; }

private:
    std::optional<DeviceFault> last_;
};

}  // namespace qv
