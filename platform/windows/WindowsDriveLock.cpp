/*
 * Resolves a volume name or interface path to a drive key, then takes a named kernel mutex for
 * that key without waiting. Three layers decide the outcome: the locker's held_ map lets it share
 * a drive it already has, the process-wide set of owned names turns away other lockers of this
 * process, and the kernel mutex turns away other processes. Holds share ownership of the mutex,
 * and the last one to go releases it. The namespace the names live in is settled once, on the
 * first attempt that reaches it.
 */
#include "platform/windows/WindowsDriveLock.h"

#include <windows.h>
#include <sddl.h>

#include <mutex>
#include <set>
#include <vector>

#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

// Mutex names this process owns: a second locker of the process finds the
// drive busy (a mutex taken again by its owning thread would not tell).
std::mutex& ownedGuard() {
    static std::mutex guard;
    return guard;
}
// Read and changed only with ownedGuard held. It stores full mutex names, prefix included.
std::set<std::wstring>& ownedNames() {
    static std::set<std::wstring> names;
    return names;
}

DriveLockAttempt withState(DriveLockState state, std::uint32_t osError = 0) {
    DriveLockAttempt attempt;
    attempt.state = state;
    attempt.osError = osError;
    return attempt;
}

}  // namespace

// Stands for a mutex the process already owns; it is built only after a successful wait. Its
// destructor must run on the thread that waited, since ReleaseMutex fails on another.
class WindowsDriveLocker::Mutex {
public:
    Mutex(HANDLE handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}
    ~Mutex() {
        ReleaseMutex(handle_);
        CloseHandle(handle_);
        // The name goes last: were it erased before the release, another locker on this thread
        // could pass the name check and take the still owned mutex recursively.
        const std::lock_guard<std::mutex> lock(ownedGuard());
        ownedNames().erase(name_);
    }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    HANDLE handle_;
    std::wstring name_;
};

namespace {

// One caller's share of the mutex. Dropping it frees the drive only when no other share is left.
class SharedHold final : public HeldDriveLock {
public:
    explicit SharedHold(std::shared_ptr<WindowsDriveLocker::Mutex> mutex) : mutex_(std::move(mutex)) {}

private:
    std::shared_ptr<WindowsDriveLocker::Mutex> mutex_;
};

DriveLockAttempt taken(std::shared_ptr<WindowsDriveLocker::Mutex> mutex) {
    DriveLockAttempt attempt = withState(DriveLockState::Taken);
    attempt.lock = std::make_unique<SharedHold>(std::move(mutex));
    return attempt;
}

}  // namespace

std::wstring driveMutexName(std::string_view driveKey, std::wstring_view prefix) {
    constexpr std::size_t kMaxKey = 200;  // a kernel object name stays under MAX_PATH
    if (driveKey.empty() || driveKey.size() > kMaxKey || prefix.empty()) return {};
    // Backslashes separate namespace from name, so a key such as USB\VID_1234\A1 becomes
    // USB#VID_1234#A1. A 200-character ASCII key with the default prefix makes 18 + 1 + 25 + 200 =
    // 244 characters, below MAX_PATH.
    std::wstring leaf = L"Parvelin.Quenvault.Drive." + widen(driveKey);
    for (wchar_t& c : leaf) {
        if (c == L'\\') c = L'#';
    }
    return std::wstring(prefix) + L"\\" + leaf;
}

namespace {

// Administrators and the system may do anything with the namespace and the
// mutexes; no one else may open them.
constexpr const wchar_t* kAdministratorsOnly = L"D:P(A;;GA;;;BA)(A;;GA;;;SY)";

// The conversion allocates the descriptor with LocalAlloc, hence LocalFree. On failure the pointer
// stays null, which LocalFree accepts.
struct Descriptor {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Descriptor() {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                             nullptr);
    }
    ~Descriptor() { LocalFree(descriptor); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The access list every drive mutex is made with; null when the system could not build it.
PSECURITY_DESCRIPTOR administratorsOnly() {
    static const Descriptor made;
    return made.descriptor;
}

DriveNamespace openDriveNamespace() {
    DriveNamespace result;
    // Cleared so that a failure that sets no error reads as ERROR_SUCCESS below, not as a leftover
    // from an earlier call.
    SetLastError(ERROR_SUCCESS);
    HANDLE boundary = CreateBoundaryDescriptorW(kDriveNamespaceAlias.data(), 0);
    if (boundary == nullptr) {
        const DWORD error = GetLastError();
        // A system without private namespaces (it does not even say why):
        // the Global namespace, where the access list still guards each mutex.
        if (error == ERROR_SUCCESS || error == ERROR_CALL_NOT_IMPLEMENTED) {
            result.prefix = L"Global";
        } else {
            result.osError = error;
        }
        return result;
    }
    // The administrators' SID in the boundary means that only a process whose token carries that
    // group can create or open the namespace.
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof administrators;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize) == FALSE ||
        AddSIDToBoundaryDescriptor(&boundary, administrators) == FALSE || administratorsOnly() == nullptr) {
        result.osError = GetLastError();
        DeleteBoundaryDescriptor(boundary);
        return result;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, administratorsOnly(), FALSE};
    HANDLE opened = CreatePrivateNamespaceW(&attributes, boundary, kDriveNamespaceAlias.data());
    // Another process may have made the namespace first; then it is joined instead of created.
    if (opened == nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        opened = OpenPrivateNamespaceW(boundary, kDriveNamespaceAlias.data());
    }
    if (opened == nullptr) {
        result.osError = GetLastError();
    } else {
        // Kept open for the life of the process: the namespace lasts while a handle does.
        result.prefix = std::wstring(kDriveNamespaceAlias);
        result.isPrivate = true;
    }
    DeleteBoundaryDescriptor(boundary);
    return result;
}

}  // namespace

// The outcome is cached whatever it is, so a refusal also lasts until the process ends.
DriveNamespace driveNamespace() {
    static const DriveNamespace opened = openDriveNamespace();
    return opened;
}

// Both kinds of name lead to the same key for one drive, which is what makes them exclude each
// other.
std::optional<std::string> driveKeyOf(DeviceTree& tree, DeviceOpener& opener, LockTarget kind, std::string_view name) {
    const std::vector<StorageDeviceFacts> units = tree.storageDevices();
    auto keyOf = [](const StorageDeviceFacts& unit) {
        return unit.parentInstanceId.empty() ? unit.interfacePath : unit.parentInstanceId;
    };
    if (kind == LockTarget::DevicePath) {
        for (const StorageDeviceFacts& unit : units) {
            if (unit.interfacePath == name) return keyOf(unit);
        }
        return std::nullopt;
    }
    const std::unique_ptr<DeviceHandle> volume = opener.openVolume(name, OpenMode::Query);
    if (!volume) return std::nullopt;
    const std::optional<std::uint32_t> number = volume->queryDeviceNumber();
    if (!number) return std::nullopt;
    for (const StorageDeviceFacts& unit : units) {
        // Device numbers are unique only within a device type: CD-ROM 1 and disk 1 can exist
        // together, so CD-ROM units are left out of the match.
        if (unit.kind != kDriveCdrom && unit.deviceNumber == *number) return keyOf(unit);
    }
    return std::nullopt;
}

// Only weak references go with the locker; a hold still alive keeps its mutex owned.
WindowsDriveLocker::~WindowsDriveLocker() = default;

DriveLockAttempt WindowsDriveLocker::tryLock(LockTarget kind, std::string_view name) {
    const std::optional<std::string> key = driveKeyOf(tree_, opener_, kind, name);
    if (!key) return withState(DriveLockState::Unknown);
    return tryLockKey(*key);
}

DriveLockAttempt WindowsDriveLocker::tryLockKey(const std::string& driveKey) {
    // An expired entry means that every hold is gone and the mutex was released, so it is dropped
    // and the drive is taken anew.
    if (const auto it = held_.find(driveKey); it != held_.end()) {
        if (std::shared_ptr<Mutex> mutex = it->second.lock()) return taken(std::move(mutex));
        held_.erase(it);
    }
    const DriveNamespace place = driveNamespace();
    if (place.prefix.empty()) return withState(DriveLockState::Refused, place.osError);
    const std::wstring name = driveMutexName(driveKey, place.prefix);
    if (name.empty()) return withState(DriveLockState::Failed, ERROR_INVALID_NAME);
    {
        const std::lock_guard<std::mutex> lock(ownedGuard());
        if (ownedNames().count(name) != 0) return withState(DriveLockState::Busy);
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, administratorsOnly(), FALSE};
    if (attributes.lpSecurityDescriptor == nullptr) return withState(DriveLockState::Failed, GetLastError());
    // Creates the mutex or opens the existing one. Ownership is not requested here, because that
    // request is ignored for an existing mutex; the wait below decides it.
    const HANDLE handle = CreateMutexW(&attributes, FALSE, name.c_str());
    if (handle == nullptr) {
        // The mutex's access list shuts this program out: a refusal, not a
        // sign that the drive is in use (waiting would not change it).
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) return withState(DriveLockState::Refused, error);
        return withState(DriveLockState::Failed, error);
    }
    // A zero timeout makes this a test: a mutex owned elsewhere answers WAIT_TIMEOUT at once.
    const DWORD waited = WaitForSingleObject(handle, 0);
    if (waited == WAIT_TIMEOUT) {
        CloseHandle(handle);
        return withState(DriveLockState::Busy);
    }
    // WAIT_ABANDONED also grants ownership, so it continues like a normal success.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return withState(DriveLockState::Failed, error);
    }
    {
        const std::lock_guard<std::mutex> lock(ownedGuard());
        ownedNames().insert(name);
    }
    auto mutex = std::make_shared<Mutex>(handle, name);
    // Stored as a weak reference, so the map never keeps a drive locked by itself.
    held_[driveKey] = mutex;
    return taken(std::move(mutex));
}

}  // namespace qv::win
