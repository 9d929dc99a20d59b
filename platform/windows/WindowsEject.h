#pragma once
// The eject request on Windows: CM_Request_Device_EjectW on the USB parent
// that every unit of the drive shares. A veto (a unit in use) is a failure
// carrying the veto type.
#include "platform/Eject.h"

namespace qv::win {

class WindowsEjector final : public DeviceEjector {
public:
    OpResult ejectUsbDevice(std::uint32_t parentInstance) override;
};

}  // namespace qv::win
