/*
 * Reads, writes, copies and clears files through Win32 calls, widening each path it is given
 * first. Writes and copies both end in replaceFile, which lets writeWhole fill a new file and then
 * renames that file into place. A copy passes through readFile, so the whole content sits in
 * memory and the source must meet the same conditions as a plain read. Nothing is remembered
 * between calls, and failures come back as false, nullopt or an empty string, except from
 * emptyFolder, which reports nothing.
 */
#include "platform/windows/WindowsFileSystem.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>

#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;

std::string shellFolder(int csidl) {
    wchar_t folder[MAX_PATH] = {};
    // A folder the shell knows of but that does not exist gives S_FALSE, so comparing with S_OK
    // makes it count as none.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return narrow(folder);
}

// Refuses links along with folders, so readFile, and copyFile through it, does not follow a link
// that stands at the end of the path.
bool isPlainFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | kReparse)) == 0;
}

// The security descriptor of a file only the user of this process may open:
// owned by the user, one entry granting the user everything, nothing
// inherited from the folder. Null when the system does not say who the user is.
struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using OwnerOnlyDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

OwnerOnlyDescriptor ownerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) return nullptr;
    DWORD size = 0;
    // Asks for the size alone: with no buffer the call fails by design and stores the bytes needed
    // in size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> user(size);
    const bool known = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
    CloseHandle(token);
    if (!known) return nullptr;
    wchar_t* sid = nullptr;
    // The Sid is a pointer into the user buffer, which therefore has to outlive this conversion.
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid) == FALSE) return nullptr;
    // In this notation O: sets the owner, D:P starts an access list closed to inheritance, and
    // (A;;FA;;;sid) allows that SID full file access.
    const std::wstring text = std::wstring(L"O:") + sid + L"D:P(A;;FA;;;" + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr) ==
        FALSE) {
        return nullptr;
    }
    return OwnerOnlyDescriptor(descriptor);
}

bool writeWhole(const std::wstring& path, std::span<const std::uint8_t> bytes, PSECURITY_DESCRIPTOR access) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, access, FALSE};
    // CREATE_NEW fails on a name already present. That matters for access: Windows applies the
    // descriptor only to a file it creates and would ignore it for one it merely opened.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, access != nullptr ? &attributes : nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // Pieces of at most 1 MiB keep the count within a DWORD; 2.5 MiB goes out as 1, 1 and 0.5
        // MiB. A short write counts as a failure.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD put = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &put, nullptr) != FALSE && put == chunk;
        done += put;
    }
    // CloseHandle stands first so that the handle is closed even when a write has failed.
    ok = CloseHandle(file) != FALSE && ok;
    return ok;
}

// A temporary file beside the target, renamed over it: the rename replaces a
// link at the target instead of writing through it, and the file keeps the
// access it was created with (the folder's, or `access`).
bool replaceFile(const std::wstring& target, std::span<const std::uint8_t> bytes,
                 PSECURITY_DESCRIPTOR access = nullptr) {
    // The process id keeps two running programs apart: process 1234 writes a.txt by way of
    // a.txt.qvtmp1234. Being in the same folder, the file can be moved by a plain rename.
    const std::wstring temporary = target + L".qvtmp" + std::to_wstring(GetCurrentProcessId());
    // A leftover from an earlier process with the same id would make CREATE_NEW fail.
    DeleteFileW(temporary.c_str());
    if (!writeWhole(temporary, bytes, access)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    // A read-only target would make the rename fail. The result is ignored because the target may
    // not exist yet.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string WindowsFileSystem::userWorkRoot() { return shellFolder(CSIDL_TEMPLATES); }

std::string WindowsFileSystem::fallbackWorkRoot() {
    const std::string local = shellFolder(CSIDL_LOCAL_APPDATA);
    // Without the test for empty, a missing folder would turn into "\Parvelin" at the root of the
    // current drive.
    return local.empty() ? std::string() : local + "\\Parvelin";
}

std::optional<std::vector<std::uint8_t>> WindowsFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
    const std::wstring wide = widen(path);
    if (!isPlainFile(wide)) return std::nullopt;
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    std::optional<std::vector<std::uint8_t>> out;
    // The size is compared with maxBytes before the buffer is allocated, so a file that is too
    // large costs no memory.
    if (GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0 &&
        static_cast<std::uint64_t>(size.QuadPart) <= maxBytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        bool ok = true;
        while (ok && done < bytes.size()) {
            DWORD got = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            // Zero bytes before the expected end means the file became shorter, and the read is
            // given up instead of returning a tail of zeros.
            ok = ReadFile(file, bytes.data() + done, chunk, &got, nullptr) != FALSE && got > 0;
            done += got;
        }
        // An empty file skips the loop and gives an empty vector, which copyFile can tell from
        // nullopt and copies as an empty file.
        if (ok) out = std::move(bytes);
    }
    CloseHandle(file);
    return out;
}

// Folders and links count as existing too, so a true result does not mean that readFile will
// accept the path.
bool WindowsFileSystem::exists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WindowsFileSystem::writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    return replaceFile(widen(path), bytes);
}

bool WindowsFileSystem::copyFile(const std::string& from, const std::string& to, CopyAccess access) {
    // Every file may be run on Windows: an executable copy needs nothing more
    // than a readable one. A copy for its owner alone is never written
    // without that access.
    OwnerOnlyDescriptor ownerOnly;
    if (access == CopyAccess::OwnerOnly) {
        ownerOnly = ownerOnlyDescriptor();
        if (!ownerOnly) return false;
    }
    // SIZE_MAX lifts the size limit for copies.
    const auto bytes = readFile(from, SIZE_MAX);
    return bytes && replaceFile(widen(to), *bytes, ownerOnly.get());
}

bool WindowsFileSystem::createFolders(const std::string& path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return false;
    const int result = SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
    // A folder that is already there counts as success, so callers can repeat the call.
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || result == ERROR_FILE_EXISTS;
}

void WindowsFileSystem::emptyFolder(const std::string& path) {
    const std::wstring folder = widen(path);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // A folder that is itself a link is left alone.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kReparse) != 0) return;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool isLink = (entry.dwFileAttributes & kReparse) != 0;
        const std::wstring item = folder + L"\\" + entry.cFileName;
        // This also passes over the "." and ".." entries, which are listed as folders.
        if (isFolder && !isLink) continue;  // subfolders stay
        // Clears the read-only attribute, which would make the deletion fail.
        SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (isFolder) {
            RemoveDirectoryW(item.c_str());  // a link to a folder: the link goes, not its target
        } else {
            DeleteFileW(item.c_str());
        }
    } while (FindNextFileW(find, &entry) != FALSE);
    FindClose(find);
}

}  // namespace qv::win
