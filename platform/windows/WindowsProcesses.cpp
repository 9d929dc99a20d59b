/*
 * Finds out where the program runs from and what else is running, starts its copy elevated, and
 * tests whether disks can be opened directly. The relocation check takes the program's own path,
 * finds the volume it lies on, and combines the drive type with the bus the disk is attached to.
 * startProgram uses the same path to compare the copy with the running program before handing it
 * to the shell. Each call asks the system afresh; no results are kept.
 */
#include "platform/windows/WindowsProcesses.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/windows/DeviceTreeRecording.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsDeviceTree.h"

namespace qv::win {

std::string WindowsProcessTable::programFilePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut off and the return value equals the buffer size, so only
        // a smaller value proves the path complete. The buffer doubles from 260 characters until
        // it has reached at least 32768, the longest path Windows handles, and then gives up.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::vector<std::string>> WindowsProcessTable::runningImageNames() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    // Only this desktop session's processes count: another user's program
    // (in a session of its own) neither counts nor keeps this one from starting.
    DWORD ownSession = 0;
    const bool sessionKnown = ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) != FALSE;
    std::vector<std::string> names;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize holds the size of the structure.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE; more = Process32NextW(snapshot, &entry)) {
        DWORD session = 0;
        // If this process's own session is unknown, the filter is off and all processes are
        // listed. Otherwise a process whose session cannot be read is left out.
        if (sessionKnown && (ProcessIdToSessionId(entry.th32ProcessID, &session) == FALSE || session != ownSession)) {
            continue;
        }
        names.push_back(narrow(entry.szExeFile));
    }
    CloseHandle(snapshot);
    return names;
}

bool relocationNeededOn(unsigned driveType, bool onUsbBus) {
    switch (driveType) {
        case DRIVE_REMOVABLE:
        case DRIVE_CDROM: return true;
        case DRIVE_FIXED: return onUsbBus;  // a USB disk that calls itself fixed
        default: return false;              // a network share, a RAM disk, no drive known
    }
}

namespace {

// Whether the volume (its root, such as E:\) sits on a disk of the USB bus.
bool volumeOnUsbBus(const std::wstring& root) {
    wchar_t volumeName[MAX_PATH] = {};
    if (GetVolumeNameForVolumeMountPointW(root.c_str(), volumeName, MAX_PATH) == FALSE) return false;
    std::wstring device = volumeName;
    if (!device.empty() && device.back() == L'\\') device.pop_back();  // the volume itself, not its root folder
    const HANDLE volume =
        CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    DWORD got = 0;
    const BOOL asked = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &descriptor,
                                       sizeof descriptor, &got, nullptr);
    CloseHandle(volume);
    // The descriptor can be followed by text that does not fit here and is not needed. The answer
    // counts only if the bytes received reach past BusType; otherwise the field would still hold
    // its initial zero.
    return asked != FALSE && got >= offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof descriptor.BusType &&
           descriptor.BusType == BusTypeUsb;
}

// Owns one handle and closes it on leaving the scope, which lets startProgram return early at any
// check. Copying is barred because two owners would close the same handle twice.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (valid()) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The whole file behind the handle, from its start; nullopt when unreadable.
std::optional<std::vector<std::uint8_t>> readWhole(HANDLE file) {
    LARGE_INTEGER size{};
    // 256 MiB. startProgram holds two such files in memory at once, so the limit bounds what a
    // comparison can take.
    constexpr LONGLONG kMaxProgram = 256LL << 20;
    if (GetFileSizeEx(file, &size) == FALSE || size.QuadPart < 0 || size.QuadPart > kMaxProgram) return std::nullopt;
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == FALSE) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        // An end of file before the announced size is a failure, so a half-read file is never
        // compared.
        if (ReadFile(file, bytes.data() + done, chunk, &got, nullptr) == FALSE || got == 0) return std::nullopt;
        done += got;
    }
    return bytes;
}

}  // namespace

bool WindowsProcessTable::programFileNeedsRelocation() {
    const std::wstring program = widen(programFilePath());
    if (program.empty()) return false;
    wchar_t root[MAX_PATH] = {};
    if (GetVolumePathNameW(program.c_str(), root, MAX_PATH) == FALSE) return false;
    const UINT type = GetDriveTypeW(root);
    // The bus is queried only for fixed drives, since for the other types the answer would not
    // change the result.
    return relocationNeededOn(type, type == DRIVE_FIXED && volumeOnUsbBus(root));
}

// Quotes each argument, even an empty one, which becomes "" and so keeps its place. Backslashes
// are counted and written only once the next character is known, because they are special only
// before a quote.
std::wstring quoteArguments(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += L' ';
        line += L'"';
        std::size_t backslashes = 0;
        for (wchar_t c : widen(argument)) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');  // before the closing quote
        line += L'"';
    }
    return line;
}

bool WindowsProcessTable::startProgram(const std::string& path, const std::vector<std::string>& arguments,
                                       const std::string& workingFolder) {
    const std::wstring file = widen(path);
    // Held without sharing for writing or deleting until the copy has started:
    // the file checked is the file started. Opening a program to run it only
    // reads, which this sharing allows.
    const FileHandle copy(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy.valid()) return false;
    const FileHandle self(CreateFileW(widen(programFilePath()).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!self.valid()) return false;
    const std::optional<std::vector<std::uint8_t>> copied = readWhole(copy.get());
    const std::optional<std::vector<std::uint8_t>> original = readWhole(self.get());
    if (!copied || !original || *copied != *original) return false;  // changed since it was copied

    const std::wstring parameters = quoteArguments(arguments);
    const std::wstring folder = widen(workingFolder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Makes the call finish its work before returning. Otherwise the launch could go on in the
    // background after the copy's handle, and with it the lock on the file, is gone.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

// Only the first disk with a usable path decides: entries whose detail was not read, is empty or
// is too large are skipped, and a refusal on that disk is final. The handle is closed at once,
// with nothing read or written. No usable disk gives false.
bool WindowsDiskAccessProbe::probeDirectDiskAccess() {
    for (const RecordedInterface& disk : recordDisks()) {
        if (!disk.detailRead || disk.detailBytes == 0 || disk.detailBytes > kMaxInterfaceDetailBytes) continue;
        const HANDLE handle = CreateFileW(widen(disk.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        CloseHandle(handle);
        return true;
    }
    return false;
}

}  // namespace qv::win
