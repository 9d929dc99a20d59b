/*
 * Sorts the D-Bus errors of udisks2 into the program's own kinds of mount failure, and decides
 * from a probe whether mounts go through the service. The decision uses the same sorting to word
 * its reason, so a change to the error kinds can also change that text. Neither function talks to
 * the bus; the caller fills in what it found.
 */
#include "platform/linux/UdisksAnswers.h"

#include <cstring>

namespace qv::linuxblk {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// The service's own errors are settled first and never reach the tests for general bus errors
// below. A name that fits no case gives Failed, so every failure has a kind.
MountError udisksErrorKind(std::string_view errorName, std::string_view message) {
    constexpr std::string_view kUdisksError = "org.freedesktop.UDisks2.Error.";
    if (errorName.starts_with(kUdisksError)) {
        const std::string_view kind = errorName.substr(kUdisksError.size());
        // Compared by prefix, while the other kinds must match exactly.
        if (kind.starts_with("NotAuthorized")) return MountError::NotAuthorised;  // ...CanObtain, ...Dismissed too
        if (kind == "DeviceBusy") return MountError::Busy;
        if (kind == "NotSupported") return MountError::NoFileSystem;
        // Older services tell a busy target only in the message of a plain failure.
        if (kind == "Failed" && contains(message, "busy")) {
            return MountError::Busy;
        }
        return MountError::Failed;
    }
    // These names mean that nobody answered: the service is not there, cannot be started, stayed
    // silent or the connection is gone.
    if (errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        errorName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        errorName == "org.freedesktop.DBus.Error.Spawn.ServiceNotFound" ||
        errorName == "org.freedesktop.DBus.Error.NoReply" || errorName == "org.freedesktop.DBus.Error.Disconnected") {
        return MountError::NotAvailable;
    }
    if (errorName == "org.freedesktop.DBus.Error.AccessDenied" ||
        errorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        return MountError::NotAuthorised;
    }
    // No such object, or an object without a file system interface.
    if (errorName == "org.freedesktop.DBus.Error.UnknownObject") return MountError::NotFound;
    // The object exists but does not offer what was asked of it. findFileSystem relies on this
    // kind to go on to its next candidate instead of giving up.
    if (errorName == "org.freedesktop.DBus.Error.UnknownInterface" ||
        errorName == "org.freedesktop.DBus.Error.UnknownMethod" ||
        errorName == "org.freedesktop.DBus.Error.UnknownProperty" ||
        errorName == "org.freedesktop.DBus.Error.InvalidArgs") {
        return MountError::NoFileSystem;
    }
    return MountError::Failed;
}

// The bus is judged before the service, since the service cannot have been asked when the bus did
// not open. An empty serviceErrorName counts as an answer, so whoever fills the probe must name
// every failure.
MountServiceChoice chooseMountService(const MountServiceProbe& probe) {
    constexpr const char* kLeft = ": the program mounts nothing itself; the desktop mounts what it mounts";
    if (probe.busError != 0) {
        return {false, std::string("no D-Bus system bus (") + std::strerror(probe.busError) + ")" + kLeft};
    }
    if (!probe.serviceErrorName.empty()) {
        const MountError kind = udisksErrorKind(probe.serviceErrorName, probe.serviceErrorText);
        const std::string why = kind == MountError::NotAvailable    ? "udisks2 is not running"
                                : kind == MountError::NotAuthorised ? "udisks2 refused to answer"
                                                                    : "udisks2 did not answer";
        return {false, why + " (" + probe.serviceErrorName + ")" + kLeft};
    }
    // A version "2.9" reads "udisks2 2.9 on the system bus"; an empty version leaves no double
    // blank.
    return {true, "udisks2" + (probe.version.empty() ? std::string() : " " + probe.version) + " on the system bus"};
}

}  // namespace qv::linuxblk
