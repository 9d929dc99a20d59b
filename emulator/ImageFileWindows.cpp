/*
 * Wraps one Win32 file handle and serves positioned transfers, resizing and two byte-range locks
 * through it. Each transfer or lock call carries its own offset in an OVERLAPPED, so nothing
 * depends on the handle's current file position. The handle is opened without
 * FILE_FLAG_OVERLAPPED, so every call finishes before it returns. Native owns the handle, and
 * closing it also releases the locks still held through it. A failed transfer or resize returns
 * false and leaves the reason in GetLastError, which lastErrorText must fetch before another
 * system call replaces it.
 */
#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "emulator/ImageFile.h"
#include "platform/windows/WideText.h"

namespace qv::emu {
namespace {

// The locks cover one byte each far past any data an image or state file
// holds: Windows locks are mandatory for the bytes they cover, these cover
// none. The lock of each command and the drive session lock take different
// bytes, so they never meet.
constexpr DWORD kLockOffsetHigh = 0x40000000;
// This is the upper half of the offset and the lower half stays 0, so the two locked bytes lie 4
// GiB apart.
constexpr DWORD kSessionLockOffsetHigh = 0x40000001;
// ReadFile and WriteFile take a 32-bit length, so longer spans move in pieces of at most 1 GiB
// instead of having their size cut off.
constexpr DWORD kMaxChunk = 1u << 30;

std::wstring widePath(const std::string& path) { return win::widen(path); }

// Splits a 64-bit offset into the two halves Win32 expects: 0x100000200 gives OffsetHigh 1 and
// Offset 0x200.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

}  // namespace

struct ImageFile::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

ImageFile::ImageFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}

ImageFile::~ImageFile() {
    if (native_->handle != INVALID_HANDLE_VALUE) CloseHandle(native_->handle);
}

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path, OpenKind kind, std::string* error) {
    const DWORD disposition = kind == OpenKind::Existing ? OPEN_EXISTING
                              : kind == OpenKind::Create ? OPEN_ALWAYS
                                                         : CREATE_ALWAYS;
    // Full sharing lets other handles, in this or another program, open the same drive; without
    // FILE_SHARE_DELETE, removeFile would fail while a handle is open.
    const HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = path + ": " + lastErrorText();
        return nullptr;
    }
    if (kind == OpenKind::Replace) {
        // A 64 GiB drive costs nothing until written, as on Linux.
        DWORD returned = 0;
        // The result is ignored because sparseness only saves room: where the file system refuses
        // it, the file still works. It has to precede resize and the first writes, or the gaps
        // would already take up space.
        DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
    auto native = std::make_unique<Native>();
    native->handle = handle;
    return std::unique_ptr<ImageFile>(new ImageFile(std::move(native)));
}

bool ImageFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        OVERLAPPED place = at(offset + done);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, kMaxChunk));
        DWORD got = 0;
        // Reaching the end of the file before the span is full counts as failure, though the bytes
        // read so far stay in out.
        if (ReadFile(native_->handle, out.data() + done, chunk, &got, &place) == FALSE || got == 0) return false;
        done += got;
    }
    return true;
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> in) {
    std::size_t done = 0;
    while (done < in.size()) {
        OVERLAPPED place = at(offset + done);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(in.size() - done, kMaxChunk));
        DWORD put = 0;
        if (WriteFile(native_->handle, in.data() + done, chunk, &put, &place) == FALSE || put == 0) return false;
        done += put;
    }
    return true;
}

bool ImageFile::resize(std::uint64_t bytes) {
    FILE_END_OF_FILE_INFO end{};
    // The length is set directly, without moving the file pointer, and a smaller value cuts the
    // file off.
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
    return SetFileInformationByHandle(native_->handle, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

std::optional<std::uint64_t> ImageFile::uniqueNumber() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(native_->handle, &info) == FALSE) return std::nullopt;
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

void ImageFile::lock(bool exclusive) const {
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for its turn, and flags of 0 ask for a
    // shared lock. The range is one byte long.
    LockFileEx(native_->handle, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &place);
}

void ImageFile::unlock() const {
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    // Windows releases a range only when it matches the locked one exactly, so offset and length
    // must stay the same as in lock.
    UnlockFileEx(native_->handle, 0, 1, 0, &place);
}

ImageFile::SessionLock ImageFile::tryLockSession() const {
    OVERLAPPED place{};
    place.OffsetHigh = kSessionLockOffsetHigh;
    if (LockFileEx(native_->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != FALSE) {
        return SessionLock::Taken;
    }
    // A violation means another holder has the byte; any other error says nothing about a holder
    // and is kept apart as Failed. The lock belongs to the handle, so a second handle in this same
    // process also gets Busy.
    return GetLastError() == ERROR_LOCK_VIOLATION ? SessionLock::Busy : SessionLock::Failed;
}

void ImageFile::unlockSession() const {
    OVERLAPPED place{};
    place.OffsetHigh = kSessionLockOffsetHigh;
    UnlockFileEx(native_->handle, 0, 1, 0, &place);
}

std::string ImageFile::lastErrorText() { return win::errorText(GetLastError()); }

void appendLine(const std::string& path, std::string_view line) {
    // With FILE_APPEND_DATA and no general write access, each write lands at the current end of
    // the file, so lines from several programs do not overwrite each other. The line and its
    // newline go out in one write to stay together.
    const HANDLE handle = CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    const std::string text = std::string(line) + "\n";
    DWORD put = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(handle);
}

void removeFile(const std::string& path) { DeleteFileW(widePath(path).c_str()); }

std::uint32_t currentProcessNumber() { return GetCurrentProcessId(); }

}  // namespace qv::emu
