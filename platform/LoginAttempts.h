#pragma once
// The failed password attempts of each plugged drive, kept where every
// program of the user sees them (the desktop window and the command line add
// up), until the drive is unplugged: a drive is counted under its identity
// and its plug instance, and plugging it in again is a new instance that
// starts at zero.
//
// A drive is named by the volume every conversation opens (DeviceEntry's
// DriveName). Where this platform cannot tell a drive's plug instance, or
// has no private place to keep the counts, the answers are nullopt and the
// caller counts on its own, for as long as it runs.
#include <optional>
#include <string_view>

namespace qv {

class LoginAttempts {
public:
    virtual ~LoginAttempts() = default;
    // The failures counted for the drive's present plug instance.
    virtual std::optional<unsigned> failures(std::string_view driveName) = 0;
    // One more failure: the count becomes one more than the larger of the
    // kept count and `known` (what the caller counted itself); gives it.
    virtual std::optional<unsigned> recordFailure(std::string_view driveName, unsigned known) = 0;
    // A success: the drive's count goes back to zero.
    virtual void clear(std::string_view driveName) = 0;
};

}  // namespace qv
