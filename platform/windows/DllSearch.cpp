#include "platform/windows/DllSearch.h"

#include <windows.h>

namespace qv::win {

bool restrictDllSearchToSystem() {
    // Looked up by name: Windows 7 has the call only with its update KB2533623.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefault = kernel == nullptr ? nullptr
                                              : reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                                    GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) return true;
    SetDllDirectoryW(L"");  // the working folder leaves the search order
    return false;
}

}  // namespace qv::win
