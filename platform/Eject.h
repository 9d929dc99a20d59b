#pragma once
// The request to stop and remove a USB device: all units of one drive go
// away together. The system may refuse while one of them is in use.
#include <cstdint>

#include "platform/PassThrough.h"

namespace qv {

class DeviceEjector {
public:
    virtual ~DeviceEjector() = default;
    // parentInstance: the number every unit of the USB device shares
    // (StorageDeviceFacts::parentInstance).
    virtual OpResult ejectUsbDevice(std::uint32_t parentInstance) = 0;
};

}  // namespace qv
