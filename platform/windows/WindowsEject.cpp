/*
 * Asks the configuration manager to eject a device instance and folds its two answers, return code
 * and veto type, into one OpResult.
 */
#include "platform/windows/WindowsEject.h"

#include <windows.h>
#include <cfgmgr32.h>

namespace qv::win {

OpResult WindowsEjector::ejectUsbDevice(std::uint32_t parentInstance) {
    if (parentInstance == 0) return OpResult::failure(ERROR_INVALID_PARAMETER);
    PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
    wchar_t vetoName[MAX_PATH] = {};
    const CONFIGRET result = CM_Request_Device_EjectW(parentInstance, &veto, vetoName, MAX_PATH, 0);
    // A veto can come with CR_SUCCESS, so both are checked.
    if (result == CR_SUCCESS && veto == PNP_VetoTypeUnknown) return OpResult::success();
    return OpResult::failure(result != CR_SUCCESS ? static_cast<std::uint32_t>(result)
                                                  : static_cast<std::uint32_t>(veto));
}

}  // namespace qv::win
