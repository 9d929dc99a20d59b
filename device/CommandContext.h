#pragma once
// What every command builder needs besides its own arguments: the open
// device, the clock its mandated waits go through, and the drive configuration.
#include "platform/Clock.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv {

struct CommandContext {
    DeviceHandle& handle;
    Clock& clock;
    const Config& config;
};

}  // namespace qv
