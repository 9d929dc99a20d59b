#pragma once
// What changed among an emulator folder's volumes since the last look: a
// volume that appears (an image dropped in) or a medium that comes (a
// Protected Area opened, by this program or another) is an arrival; one that
// goes is a removal. The front ends look when their folder watch or their
// timer says so.
#include <set>
#include <string>

#include "platform/emulator/EmulatorDeviceTree.h"

namespace qv {

struct VolumeChanges {
    bool removed = false;
    bool arrived = false;
};

class EmulatorVolumeWatch {
public:
    // tree: the emulator's view of the folder, read afresh at each look; what is there now is the start.
    explicit EmulatorVolumeWatch(EmulatorDeviceTree& tree);
    VolumeChanges look();

private:
    // The volumes present, and "<volume> medium" for each Protected Area unit that is open.
    std::set<std::string> present() const;

    EmulatorDeviceTree& tree_;
    std::set<std::string> volumes_;
};

}  // namespace qv
