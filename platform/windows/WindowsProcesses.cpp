#include "platform/windows/WindowsProcesses.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include "platform/windows/DeviceTreeRecording.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsDeviceTree.h"

namespace qv::win {

std::string WindowsProcessTable::programFilePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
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
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE; more = Process32NextW(snapshot, &entry)) {
        DWORD session = 0;
        if (sessionKnown && (ProcessIdToSessionId(entry.th32ProcessID, &session) == FALSE || session != ownSession)) {
            continue;
        }
        names.push_back(narrow(entry.szExeFile));
    }
    CloseHandle(snapshot);
    return names;
}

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
    const std::wstring parameters = quoteArguments(arguments);
    const std::wstring folder = widen(workingFolder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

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
