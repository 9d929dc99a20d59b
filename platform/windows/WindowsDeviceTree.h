#pragma once
// DeviceTree on Windows: records the logical drives, the disk, CD-ROM, USB
// device and USB hub interfaces (SetupAPI, cfgmgr32, the storage and hub
// queries) and reads the recording with DeviceTreeRecording.h.
#include "platform/DeviceTree.h"
#include "platform/windows/DeviceTreeRecording.h"

namespace qv::win {

class WindowsDeviceTree final : public DeviceTree {
public:
    std::vector<VolumeFacts> volumes() override;
    std::string systemVolumeName() override;
    std::vector<StorageDeviceFacts> storageDevices() override;
    std::vector<UsbDeviceFacts> usbDevices() override;
};

// The parts of a recording, taken from the running system.
std::vector<RecordedVolume> recordVolumes();
std::string recordSystemFolder();
std::vector<RecordedInterface> recordDisks();
std::vector<RecordedInterface> recordCdroms();
std::vector<RecordedInterface> recordUsbDevices();
std::vector<RecordedHub> recordHubs();

}  // namespace qv::win
