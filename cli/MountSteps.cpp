/*
 * Runs the mount and unmount steps around opening and closing the Protected Area, and turns their
 * outcomes into messages and exit codes. Both steps call a VolumeMounter, directly or through
 * unmountAreaBeforeLock, and a busy area goes to refuseBusyArea, which names the holders. Text
 * from outside, such as paths, process names and service messages, goes through terminalSafe
 * before it is printed for a person, and through JSON escaping in a document.
 */
#include "cli/MountSteps.h"

#include "cli/ExitCodes.h"
#include "cli/JsonText.h"
#include "cli/TerminalText.h"
#include "operations/AreaUnmount.h"

namespace qv::cli {

namespace {

void tellMechanism(VolumeMounter& mounter, const MountOutput& output) {
    if (output.verbose) output.err << "quenvault-cli: mounts: " << mounter.mechanism() << '\n';
}

// NotAvailable has no wording of its own here, because mountOpenedArea deals with it before asking
// for a reason.
std::string reason(const MountOutcome& outcome) {
    switch (outcome.error) {
        case MountError::NotAuthorised: return "not authorised";
        case MountError::NoFileSystem: return "no file system it can mount";
        case MountError::NotFound: return "the volume is unknown to it";
        case MountError::Busy: return "busy";
        default: break;
    }
    return "failed";
}

// The colon belongs to the message, so a service that gave none leaves no dangling punctuation
// after the bracketed reason.
std::string serviceWords(const MountOutcome& outcome) {
    return outcome.message.empty() ? std::string() : ": " + terminalSafe(outcome.message);
}

}  // namespace

std::string holdersText(const std::vector<ProcessHolder>& holders) {
    std::string text;
    for (const ProcessHolder& holder : holders) {
        if (!text.empty()) text += ", ";
        // A process whose name is empty still shows its pid, as in "? (pid 42)"; the JSON form
        // keeps the name empty instead.
        text += terminalSafe(holder.name.empty() ? "?" : holder.name) + " (pid " + std::to_string(holder.pid) + ")";
    }
    return text;
}

std::string holdersJson(const std::vector<ProcessHolder>& holders) {
    std::string list;
    for (const ProcessHolder& holder : holders) {
        list += (list.empty() ? "" : ",") +
                JsonObject().text("name", holder.name).raw("pid", std::to_string(holder.pid)).str();
    }
    return "[" + list + "]";
}

int refuseBusyArea(const MountOutput& output, const std::string& mountPoint,
                   const std::vector<ProcessHolder>& holders) {
    // An empty holder list does not mean the area is free, only that no holder could be named, so
    // the refusal stands either way.
    output.err << "quenvault-cli: the Protected Area is in use at " << terminalSafe(mountPoint) << " and stays open; ";
    if (holders.empty()) {
        output.err << "no program of this user holds it that can be told (another user's or the system's may)\n";
    } else {
        output.err << "held by " << holdersText(holders) << ": close them or leave the folder, then lock again\n";
    }
    if (output.json) {
        output.out << JsonObject().text("mount_point", mountPoint).raw("holders", holdersJson(holders)).str() << '\n';
    }
    return kExitDriveInUse;
}

AreaMount mountOpenedArea(VolumeMounter& mounter, const std::string& volume, const MountOutput& output) {
    tellMechanism(mounter, output);
    const MountOutcome mounted = mounter.mount(volume);
    if (mounted.ok()) {
        if (!output.json) output.out << "Mounted the Protected Area at " << terminalSafe(mounted.mountPoint) << '\n';
        return {mounted.mountPoint, kExitDone};
    }
    // Must come before the general error: a missing service leaves the area open and usable, so
    // the run still counts as done.
    if (mounted.error == MountError::NotAvailable) {
        output.err << "quenvault-cli: warning: the Protected Area is open but not mounted: "
                   << terminalSafe(mounter.mechanism()) << '\n';
        return {{}, kExitDone};
    }
    output.err << "quenvault-cli: the Protected Area is open, but udisks2 did not mount it (" << reason(mounted) << ")"
               << serviceWords(mounted) << '\n';
    // The code reports the failed mount only; the area is not locked again.
    return {{}, kExitDeviceError};
}

int unmountBeforeLock(VolumeMounter& mounter, const std::string& volume, const MountOutput& output) {
    const AreaUnmountOutcome unmounted = unmountAreaBeforeLock(mounter, volume);
    // Nothing was asked of a mount service, so there is no mechanism to name and the lock may
    // proceed.
    if (!unmounted.asked) return kExitDone;
    tellMechanism(mounter, output);
    switch (unmounted.result) {
        case AreaUnmount::Done:
            // Done can come without a mount point; the lock then goes on with no note.
            if (!unmounted.mountPoint.empty()) {
                output.messages << "Unmounted the Protected Area from " << terminalSafe(unmounted.mountPoint) << '\n';
            }
            return kExitDone;
        case AreaUnmount::Busy: return refuseBusyArea(output, unmounted.mountPoint, unmounted.holders);
        case AreaUnmount::Refused: break;
    }
    output.err << "quenvault-cli: udisks2 did not unmount the Protected Area (" << reason(unmounted.service) << ")"
               << serviceWords(unmounted.service) << "; it stays open\n";
    // Any code other than kExitDone makes lockDrive return before it sends the lock, which is why
    // the message can say the area stays open.
    return kExitDeviceError;
}

}  // namespace qv::cli
