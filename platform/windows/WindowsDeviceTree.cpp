/*
 * Takes snapshots of the system's drives, storage interfaces and USB hubs, and hands them to the
 * functions that turn a recording into facts. The public methods each start from an empty
 * DeviceTreeRecording, fill just the parts their reader needs and keep nothing between calls.
 * Interface lists share one walk, recordInterfaces, to which disks and CD-ROMs add a step that
 * opens the device for its number; hubs are walked first and then opened to ask their connections
 * for driver keys. Failed queries leave fields at their defaults or shorten a list instead of
 * raising an error.
 */
#include "platform/windows/WindowsDeviceTree.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <winioctl.h>

#include <functional>
#include <vector>

#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

// The device interface classes walked (the system's published values).
constexpr GUID kDiskInterfaces = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
constexpr GUID kCdromInterfaces = {0x53f56308, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
constexpr GUID kUsbDeviceInterfaces = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
constexpr GUID kUsbHubInterfaces = {0xf18a0e88, 0xc30c, 0x11d0, {0x88, 0x15, 0x00, 0xa0, 0xc9, 0x06, 0xbe, 0xd8}};

// Owns one SetupAPI list. SetupAPI reports failure as INVALID_HANDLE_VALUE, so that value is never
// destroyed; copying is barred because two owners would destroy the same list twice.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(const GUID& guid)
        : set_(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
    ~DeviceInfoSet() {
        if (valid()) SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// Closes a CreateFileW handle at scope end. Validity is tested against INVALID_HANDLE_VALUE, so a
// handle from a call that fails with null would wrongly count as valid here.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Asks for the size first, then reads. The first call has no buffer and is expected to fail,
// leaving the byte count in size; if that stays 0, the loop is skipped and the result is empty.
std::string registryText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, nullptr, 0, &size);
    // Enlarged until the text fits.
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
        // Sizes are in bytes, the buffer in wchar_t: 10 bytes give 10 / 2 + 1 = 6 units, the spare
        // one staying zero so the text ends even if the stored value lacks a terminator.
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD needed = 0;
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<PBYTE>(text.data()),
                                              static_cast<DWORD>(text.size() * sizeof(wchar_t)), &needed) != FALSE) {
            return narrow(text.data());
        }
        // Only a value that grew between the calls is worth another try, with the newly reported
        // size; any other error ends in an empty string.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        size = needed;
    }
    return {};
}

std::string deviceId(DEVINST instance) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(instance, id, 256, 0) != CR_SUCCESS) return {};
    return narrow(id);
}

// Walks the present interfaces of one class; `more` adds what the class needs beyond the common facts.
std::vector<RecordedInterface> recordInterfaces(const GUID& guid, const std::function<void(RecordedInterface&)>& more) {
    std::vector<RecordedInterface> out;
    const DeviceInfoSet set(guid);
    if (!set.valid()) return out;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        // cbSize must be set before the call, which checks it. The first FALSE, normally the end
        // of the list, ends the walk and keeps what was gathered.
        if (SetupDiEnumDeviceInterfaces(set.get(), nullptr, &guid, index, &data) == FALSE) break;
        RecordedInterface item;
        DWORD needed = 0;
        // This call only measures; its failure is expected and so not tested. An interface whose
        // size is 0 or above the limit is still listed, with detailRead left unset.
        SetupDiGetDeviceInterfaceDetailW(set.get(), &data, nullptr, 0, &needed, nullptr);
        item.detailBytes = needed;
        if (needed > 0 && needed <= kMaxInterfaceDetailBytes) {
            // For needed = 20 this makes 20 / 8 + 1 = 3 elements, 24 bytes, so the division never
            // leaves the buffer short.
            std::vector<std::uint64_t> storage(needed / sizeof(std::uint64_t) + 1);  // aligned for the record
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
            // The fixed size of the structure, not of the buffer: SetupAPI rejects the call when
            // cbSize holds the variable length.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            SP_DEVINFO_DATA device{};
            device.cbSize = sizeof device;
            if (SetupDiGetDeviceInterfaceDetailW(set.get(), &data, detail, needed, nullptr, &device) != FALSE) {
                item.detailRead = true;
                item.path = narrow(detail->DevicePath);
                item.friendlyName = registryText(set.get(), device, SPDRP_FRIENDLYNAME);
                item.driverKey = registryText(set.get(), device, SPDRP_DRIVER);
                item.deviceInstance = device.DevInst;
                DEVINST parent = 0;
                if (CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
                    item.parentInstance = parent;
                    item.parentInstanceId = deviceId(parent);
                }
                // Runs only after the detail was read, so the callback can rely on item.path being
                // filled.
                if (more) more(item);
            }
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Desired access 0 is enough to query the device number and needs no read or write right to the
// disk. When the open or the query fails, deviceNumber keeps its initial value.
void openAndNumber(RecordedInterface& item) {
    const OwnedHandle handle(CreateFileW(widen(item.path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    item.opened = handle.valid();
    if (!item.opened) return;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (DeviceIoControl(handle.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                        nullptr) != FALSE) {
        item.deviceNumber = number.DeviceNumber;
    }
}

// Two requests: the probe learns the full length, the second reads into a buffer of that length. A
// failed request, a length no larger than the fixed structure or one above 4096 gives an empty
// key.
std::string connectionDriverKey(HANDLE hub, ULONG connection) {
    USB_NODE_CONNECTION_DRIVERKEY_NAME probe{};
    probe.ConnectionIndex = connection;
    DWORD returned = 0;
    if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, &probe, sizeof probe, &probe, sizeof probe,
                        &returned, nullptr) == FALSE ||
        probe.ActualLength <= sizeof probe || probe.ActualLength > 4096) {
        return {};
    }
    std::vector<std::uint64_t> storage(probe.ActualLength / sizeof(std::uint64_t) + 1);
    auto* name = reinterpret_cast<USB_NODE_CONNECTION_DRIVERKEY_NAME*>(storage.data());
    name->ConnectionIndex = connection;
    if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, name, probe.ActualLength, name,
                        probe.ActualLength, &returned, nullptr) == FALSE) {
        return {};
    }
    // The length counts the two leading ULONGs too: 40 bytes leave (40 - 8) / 2 = 16 units.
    // Terminators among them are trimmed below, as is any zeroed tail the second answer did not
    // fill.
    const std::size_t units =
        (probe.ActualLength - offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName)) / sizeof(wchar_t);
    std::wstring key(name->DriverKeyName, units);
    while (!key.empty() && key.back() == L'\0') key.pop_back();
    return narrow(key);
}

}  // namespace

std::vector<RecordedVolume> recordVolumes() {
    std::vector<RecordedVolume> out;
    wchar_t roots[256] = {};
    const DWORD length = GetLogicalDriveStringsW(255, roots);
    // A result above 255 is the size the system would have needed, not a count of characters
    // written, so the buffer cannot be read then.
    if (length == 0 || length > 255) return out;
    // The roots lie one after another, each with its own terminator, and an empty string ends
    // them: from "C:\" the step is 3 + 1 units to the next root.
    for (const wchar_t* root = roots; *root != L'\0'; root += wcslen(root) + 1) {
        RecordedVolume volume;
        volume.root = narrow(root);
        volume.driveType = static_cast<std::int32_t>(GetDriveTypeW(root));
        // QueryDosDeviceW wants the name without the trailing backslash, so "E:\" is asked as
        // "E:".
        const wchar_t device[3] = {root[0], L':', L'\0'};
        wchar_t target[MAX_PATH] = {};
        if (QueryDosDeviceW(device, target, MAX_PATH) != 0) volume.dosDevice = narrow(target);
        out.push_back(std::move(volume));
    }
    return out;
}

std::string recordSystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // On a short buffer the call returns the size it needs, so a length of MAX_PATH or more means
    // that the folder was not written.
    return length == 0 || length >= MAX_PATH ? std::string() : narrow(folder);
}

std::vector<RecordedInterface> recordDisks() { return recordInterfaces(kDiskInterfaces, openAndNumber); }
std::vector<RecordedInterface> recordCdroms() { return recordInterfaces(kCdromInterfaces, openAndNumber); }
std::vector<RecordedInterface> recordUsbDevices() { return recordInterfaces(kUsbDeviceInterfaces, nullptr); }

std::vector<RecordedHub> recordHubs() {
    std::vector<RecordedHub> out;
    for (const RecordedInterface& item : recordInterfaces(kUsbHubInterfaces, nullptr)) {
        // Without the detail there is no path to open.
        if (!item.detailRead) continue;
        RecordedHub hub;
        hub.path = item.path;
        hub.deviceInstance = item.deviceInstance;
        const OwnedHandle handle(CreateFileW(widen(item.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        // A hub that cannot be opened is still listed, with its connection keys left as they were
        // initialised.
        if (handle.valid()) {
            for (ULONG connection = 0; connection < kHubConnectionsAsked; ++connection) {
                hub.connectionDriverKeys[connection] = connectionDriverKey(handle.get(), connection);
            }
        }
        out.push_back(std::move(hub));
    }
    return out;
}

std::vector<VolumeFacts> WindowsDeviceTree::volumes() {
    DeviceTreeRecording recording;
    recording.volumes = recordVolumes();
    return volumeFacts(recording);
}

std::string WindowsDeviceTree::systemVolumeName() {
    DeviceTreeRecording recording;
    recording.systemFolder = recordSystemFolder();
    // The qualifier is needed: inside the class the plain name finds this member, not the
    // namespace function that takes a recording.
    return win::systemVolumeName(recording);
}

std::vector<StorageDeviceFacts> WindowsDeviceTree::storageDevices() {
    DeviceTreeRecording recording;
    recording.disks = recordDisks();
    recording.cdroms = recordCdroms();
    return storageFacts(recording);
}

std::vector<UsbDeviceFacts> WindowsDeviceTree::usbDevices() {
    DeviceTreeRecording recording;
    recording.usbDevices = recordUsbDevices();
    recording.hubs = recordHubs();
    return usbFacts(recording);
}

}  // namespace qv::win
