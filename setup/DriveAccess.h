#pragma once
// What a dialog needs to talk to a drive: the opener of its units, the
// platform clock and the drive configuration.
#include "platform/Clock.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv {

struct DriveAccess {
    DeviceOpener& opener;
    Clock& clock;
    const Config& config;
};

}  // namespace qv
