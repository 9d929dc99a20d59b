/*
 * Opens volumes and device interfaces, and carries SCSI commands, queries and volume controls over
 * the resulting handle. The opener checks the form of a name before CreateFileW sees it and wraps
 * the handle in an object that closes it on destruction. A command is copied into an aligned
 * buffer, built into a record, sent with one DeviceIoControl call and classified from what comes
 * back. Queries report failure as nullopt, while the volume controls return an error code.
 */
#include "platform/windows/WindowsDeviceHandle.h"

#include <ntddscsi.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/windows/ScsiPassThrough.h"
#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

constexpr std::size_t kBufferAlignment = 4096;  // satisfies every adapter's alignment mask

// A page-aligned buffer for the transfer, so the caller's buffer needs no
// alignment of its own.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t size)
        : size_(size),
          data_(size == 0 ? nullptr : static_cast<std::uint8_t*>(_aligned_malloc(size, kBufferAlignment))) {}
    ~AlignedBuffer() {
        if (data_ != nullptr) {
            // Wiped so that transferred data does not linger in freed memory. SecureZeroMemory is
            // used because a plain memset just before a free may be optimized away.
            SecureZeroMemory(data_, size_);
            _aligned_free(data_);
        }
    }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    // A size of 0 allocates nothing and still counts as valid; otherwise a command without data
    // would be reported as out of memory.
    bool valid() const { return size_ == 0 || data_ != nullptr; }
    std::span<std::uint8_t> span() { return {data_, size_}; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

// Out must be the plain structure that the control code fills, since its size is passed as the
// output capacity. The returned byte count is dropped, so callers zero the structure first and
// fields left unfilled read as 0. The const_cast is there only because DeviceIoControl takes a
// non-const input pointer.
template <typename Out>
bool query(HANDLE handle, DWORD code, const void* in, DWORD inSize, Out& out) {
    DWORD returned = 0;
    return DeviceIoControl(handle, code, const_cast<void*>(in), inSize, &out, sizeof out, &returned, nullptr) != FALSE;
}

}  // namespace

WindowsDeviceHandle::~WindowsDeviceHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

ScsiOutcome WindowsDeviceHandle::execute(const ScsiRequest& request) {
    AlignedBuffer bounce(request.data.size());
    if (!bounce.valid()) return ScsiOutcome::failedCall(ERROR_NOT_ENOUGH_MEMORY);
    // Both directions start from the caller's bytes: a device that writes less
    // than asked leaves the rest as it was.
    std::copy(request.data.begin(), request.data.end(), bounce.span().begin());
    PassThroughRecord record;
    // A malformed request never reaches the device; the caller sees it as a failed call.
    if (!buildPassThrough(request, bounce.span(), record)) return ScsiOutcome::failedCall(ERROR_INVALID_PARAMETER);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, &record,
                                    sizeof record, &returned, nullptr);
    // Read right after the call, before another system call can replace the error code.
    const DWORD error = ok ? 0 : GetLastError();
    // Done even when the call failed, since part of the data may have arrived. If 36 of 512 bytes
    // came in, bytes 36 to 511 are written back with the values the caller had there.
    if (request.direction == DataDirection::FromDevice) {
        std::copy(bounce.span().begin(), bounce.span().end(), request.data.begin());
    }
    return classifyPassThrough(ok != FALSE, error, record);
}

std::optional<std::uint32_t> WindowsDeviceHandle::queryBusType() {
    STORAGE_PROPERTY_QUERY question{};
    question.PropertyId = StorageAdapterProperty;
    question.QueryType = PropertyStandardQuery;
    STORAGE_ADAPTER_DESCRIPTOR adapter{};
    if (!query(handle_, IOCTL_STORAGE_QUERY_PROPERTY, &question, sizeof question, adapter)) return std::nullopt;
    return static_cast<std::uint32_t>(adapter.BusType);
}

std::optional<std::array<std::uint8_t, 8>> WindowsDeviceHandle::queryScsiAddress() {
    SCSI_ADDRESS address{};
    if (!query(handle_, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address)) return std::nullopt;
    std::array<std::uint8_t, 8> bytes{};
    // The copy below takes exactly 8 bytes, so a structure of another size must stop the build.
    // The result is the raw layout, starting with the four-byte Length field.
    static_assert(sizeof address == 8);
    std::memcpy(bytes.data(), &address, bytes.size());
    return bytes;
}

std::optional<std::uint32_t> WindowsDeviceHandle::queryDeviceNumber() {
    STORAGE_DEVICE_NUMBER number{};
    if (!query(handle_, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number)) return std::nullopt;
    return static_cast<std::uint32_t>(number.DeviceNumber);
}

std::optional<std::int64_t> WindowsDeviceHandle::queryLength() {
    GET_LENGTH_INFORMATION length{};
    // This control code demands read access, so a volume handle opened without access rights
    // cannot answer it.
    if (!query(handle_, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, length)) return std::nullopt;
    return static_cast<std::int64_t>(length.Length.QuadPart);
}

OpResult WindowsDeviceHandle::control(DWORD code) {
    DWORD returned = 0;
    if (DeviceIoControl(handle_, code, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE) return OpResult::success();
    return OpResult::failure(GetLastError());
}

// A volume held open elsewhere refuses the lock with access denied; the
// callers know that case as EBUSY, as on the other systems.
OpResult WindowsDeviceHandle::lockVolume() {
    OpResult result = control(FSCTL_LOCK_VOLUME);
    // Only this code is translated; other failures keep their Windows error number.
    if (!result.ok && result.osError == ERROR_ACCESS_DENIED) result.osError = EBUSY;
    return result;
}
OpResult WindowsDeviceHandle::dismountVolume() { return control(FSCTL_DISMOUNT_VOLUME); }
OpResult WindowsDeviceHandle::unlockVolume() { return control(FSCTL_UNLOCK_VOLUME); }

std::wstring volumePath(std::string_view driveName) {
    // Exactly a letter and a colon: "e:" becomes "\\.\E:", while "E:\" is refused. A trailing
    // backslash would name the root folder instead of the volume.
    if (driveName.size() != 2 || driveName[1] != ':' || std::isalpha(static_cast<unsigned char>(driveName[0])) == 0) {
        return {};
    }
    return std::wstring(L"\\\\.\\") + static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(driveName[0]))) +
           L":";
}

bool isDeviceInterfacePath(std::string_view path) {
    // Something must follow the four-character prefix, and a ".." or a forward slash anywhere
    // refuses the path.
    return path.size() > 4 && path.starts_with("\\\\?\\") && path.find("..") == std::string_view::npos &&
           path.find('/') == std::string_view::npos;
}

std::unique_ptr<DeviceHandle> WindowsDeviceOpener::openVolume(std::string_view driveName, OpenMode mode) {
    const std::wstring path = volumePath(driveName);
    if (path.empty()) return nullptr;
    const bool commands = mode == OpenMode::Commands;
    // Without Commands the handle is opened with access 0, enough for queries that need no rights
    // but not for pass-through. Sharing read and write lets the open succeed while others have the
    // volume open.
    const HANDLE handle =
        CreateFileW(path.c_str(), commands ? GENERIC_READ | GENERIC_WRITE : 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, commands ? FILE_FLAG_NO_BUFFERING : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsDeviceHandle>(handle);
}

std::unique_ptr<DeviceHandle> WindowsDeviceOpener::openDevicePath(std::string_view interfacePath) {
    if (!isDeviceInterfacePath(interfacePath)) return nullptr;
    // There is no query-only mode here: the open fails unless both read and write access are
    // granted.
    const HANDLE handle = CreateFileW(widen(interfacePath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsDeviceHandle>(handle);
}

}  // namespace qv::win
