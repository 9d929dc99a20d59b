#pragma once
// DeviceHandle over a Windows volume or device handle: commands through
// IOCTL_SCSI_PASS_THROUGH_DIRECT (their data through an aligned buffer of
// the program's own), the storage queries through their control codes, and
// the volume lock through FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME and
// FSCTL_UNLOCK_VOLUME. osError values are the system's error codes.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/PassThrough.h"

namespace qv::win {

class WindowsDeviceHandle final : public DeviceHandle {
public:
    explicit WindowsDeviceHandle(HANDLE handle) : handle_(handle) {}
    ~WindowsDeviceHandle() override;
    WindowsDeviceHandle(const WindowsDeviceHandle&) = delete;
    WindowsDeviceHandle& operator=(const WindowsDeviceHandle&) = delete;

    ScsiOutcome execute(const ScsiRequest& request) override;
    std::optional<std::uint32_t> queryBusType() override;
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override;
    std::optional<std::uint32_t> queryDeviceNumber() override;
    std::optional<std::int64_t> queryLength() override;
    OpResult lockVolume() override;
    OpResult dismountVolume() override;
    OpResult unlockVolume() override;

private:
    OpResult control(DWORD code);
    HANDLE handle_;
};

// The path a volume name opens: "\\.\E:" for "E:"; empty for anything that is
// not one drive letter and a colon (no other path can be opened through it).
std::wstring volumePath(std::string_view driveName);
// A device interface path is opened only when it has the form SetupAPI gives
// ("\\?\..." without "..").
bool isDeviceInterfacePath(std::string_view path);

// Opens volumes by their drive letter and device interfaces by their path.
class WindowsDeviceOpener final : public DeviceOpener {
public:
    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;
};

}  // namespace qv::win
