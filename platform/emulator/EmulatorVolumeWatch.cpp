/*
 * Detects arrivals and removals by comparing the set of names seen at the last look with the
 * present one.
 */
#include "platform/emulator/EmulatorVolumeWatch.h"

namespace qv {

// The first reading goes through tree_, which must therefore stay declared before volumes_.
EmulatorVolumeWatch::EmulatorVolumeWatch(EmulatorDeviceTree& tree) : tree_(tree), volumes_(present()) {}

std::set<std::string> EmulatorVolumeWatch::present() const {
    std::set<std::string> now;
    for (const VolumeFacts& volume : tree_.volumes()) now.insert(volume.name);
    for (const EmulatedDrive& drive : tree_.drives()) {
        const bool open = drive.state.protectedArea.size != 0 && drive.state.lockState != 0;
        // Unlocking drive1 adds "drive1.secured medium", which shows as an arrival although the
        // volume's name was there already.
        if (open) now.insert(EmulatorDeviceTree::securedVolumeName(drive.name) + " medium");
    }
    return now;
}

VolumeChanges EmulatorVolumeWatch::look() {
    std::set<std::string> now = present();
    VolumeChanges changes;
    // An image renamed between two looks sets both flags.
    for (const std::string& name : volumes_) changes.removed = changes.removed || now.count(name) == 0;
    for (const std::string& name : now) changes.arrived = changes.arrived || volumes_.count(name) == 0;
    volumes_ = std::move(now);
    return changes;
}

}  // namespace qv
