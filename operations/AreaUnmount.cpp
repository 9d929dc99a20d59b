/*
 * Asks the mounter to release a volume and sorts its answer into go on, busy or refused, keeping
 * the full answer for the caller; holderList turns the holders into one line of text.
 */
#include "operations/AreaUnmount.h"

namespace qv {

AreaUnmountOutcome unmountAreaBeforeLock(VolumeMounter& mounter, const std::string& volume) {
    AreaUnmountOutcome outcome;
    // An empty name is not looked up at all.
    if (volume.empty() || mounter.mountPoints(volume).empty()) return outcome;
    outcome.asked = true;
    outcome.service = mounter.unmount(volume);
    outcome.mountPoint = outcome.service.mountPoint;
    switch (outcome.service.error) {
        case MountError::None: break;
        case MountError::Busy:
            outcome.result = AreaUnmount::Busy;
            outcome.holders = outcome.service.holders;
            break;
        case MountError::NotAvailable:
        case MountError::NoFileSystem:
        case MountError::NotFound:
            // The service has nothing to do with this mount: the lock goes on as it always did.
            break;
        // Any error not listed above holds the lock back, including one added to MountError later.
        default: outcome.result = AreaUnmount::Refused; break;
    }
    return outcome;
}

std::string holderList(const std::vector<ProcessHolder>& holders) {
    std::string text;
    for (const ProcessHolder& holder : holders) {
        if (!text.empty()) text += ", ";
        std::string name = holder.name.empty() ? std::string("?") : holder.name;
        for (char& c : name) {
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and turn into '?'.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        text += name + " (pid " + std::to_string(holder.pid) + ")";
    }
    return text;
}

}  // namespace qv
