// The main window in this process, and the built "Dravik Quenvault.exe"
// itself: its resources, and a start and a close under wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/winui/WinUiHarness.h"
#include "winui/MainFrame.h"

#ifndef QV_DESKTOP_PROGRAM
#error "QV_DESKTOP_PROGRAM names the built desktop program"
#endif
#ifndef QV_CLI_PROGRAM
#error "QV_CLI_PROGRAM names the built command line"
#endif

namespace qv::win {
namespace {

using test::pumpMessages;

// Examines the main window inside this process and the built programs from outside. The file tests
// read the version record, resources and PE headers without running anything; the process tests
// start the program, collect its output or look for its window, and compare the exit code. Each
// wait has a limit and a program that exceeds it is terminated, so a hang becomes a failed check.
// The path is widened here once, character by character, which holds for ASCII paths.
const std::wstring kProgram = [] {
    const std::string path = QV_DESKTOP_PROGRAM;
    return std::wstring(path.begin(), path.end());
}();

std::wstring windowText(HWND window) {
    wchar_t text[256]{};
    // Text beyond 255 characters is cut off. This serves windows of this process and of the
    // started program alike.
    GetWindowTextW(window, text, 256);
    return text;
}

// Takes the WM_QUIT the closed main window posts, so later tests start with an empty queue.
bool quitPosted() {
    MSG message{};
    // Waits in 50 rounds of 10 ms, about half a second, before it gives up.
    for (int round = 0; round < 50; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT belongs to the thread and to no window, so it has to be caught here;
            // dispatching it would do nothing.
            if (message.message == WM_QUIT) return true;
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return false;
}

TEST(MainFrameTest, OpensAtTheDesignSizeAndEndsTheLoopWhenClosed) {
    // Declared before the frame, so OLE is still initialised while the frame is destroyed.
    test::OleScope ole;
    MainFrame frame;
    ASSERT_TRUE(frame.create());
    ShowWindow(frame.handle(), SW_SHOW);
    pumpMessages();
    RECT client{};
    GetClientRect(frame.handle(), &client);
    // Design sizes are meant for 96 dpi: at 144 dpi a length of 100 becomes 150.
    EXPECT_EQ(client.right, MulDiv(kDesignWidth, static_cast<int>(frame.dpi()), 96));
    EXPECT_EQ(client.bottom, MulDiv(kDesignHeight, static_cast<int>(frame.dpi()), 96));
    EXPECT_EQ(windowText(frame.handle()), L"Dravik Quenvault");
    const LONG_PTR style = GetWindowLongPtrW(frame.handle(), GWL_STYLE);
    EXPECT_NE(style & WS_SYSMENU, 0);
    // The window has a fixed size: no sizing border and no maximise or minimise button.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0);
    EXPECT_NE(SendMessageW(frame.handle(), WM_GETICON, ICON_SMALL, 0), 0);

    // Moving to a monitor of 200 % doubles the client area (larger than wine's screen here).
    RECT suggested{0, 0, 10, 10};
    // The suggested rectangle is only 10 by 10. The doubled client area therefore shows that the
    // frame works out its size from the new dpi, 192 / 96 = 2, and does not take the suggestion's
    // size.
    SendMessageW(frame.handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(frame.dpi(), 192u);
    GetClientRect(frame.handle(), &client);
    EXPECT_EQ(client.right, 2 * kDesignWidth);
    EXPECT_EQ(client.bottom, 2 * kDesignHeight);

    // Only queued here; the loop inside quitPosted delivers it.
    PostMessageW(frame.handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(quitPosted());
    EXPECT_EQ(frame.handle(), nullptr);
}

// The program file as a data file, for its resources.
class ProgramFile {
public:
    // Mapped as data, so none of the program's code runs and its imports are not loaded. A failure
    // leaves the module null, which the caller has to check.
    ProgramFile()
        : module_(
              LoadLibraryExW(kProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ProgramFile() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // A copy would free the same module a second time.
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    HMODULE module() const { return module_; }
    // The length comes from SizeofResource because resource data has no terminator. A missing
    // resource gives an empty string, so the text searches in the test fail for it.
    std::string resourceText(LPCWSTR name, LPCWSTR type) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return data != nullptr ? std::string(data, SizeofResource(module_, found)) : std::string{};
    }

private:
    HMODULE module_;
};

TEST(DesktopProgramTest, CarriesItsVersionIconManifestAndArtwork) {
    DWORD ignored = 0;
    // Asked first because the buffer must have this size; zero means the file has no version
    // record.
    const DWORD size = GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version record";
    std::string record(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(kProgram.c_str(), 0, size, record.data()));
    // Will point into record, so it is valid only as long as that string is alive and unchanged.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // Two 16-bit numbers share each DWORD, the first in the high half: 1 and 2 give 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>((QV_VERSION_MAJOR << 16) | QV_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>((QV_VERSION_RELEASE << 16) | QV_VERSION_BUILD));

    ProgramFile program;
    ASSERT_NE(program.module(), nullptr);
    EXPECT_NE(FindResourceW(program.module(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)  // RT_GROUP_ICON
        << "no icon";
    const std::string manifest = program.resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    for (const char* part : {"Microsoft.Windows.Common-Controls", "PerMonitorV2", "true/pm", "asInvoker"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    // The three letters follow the first byte of a PNG file.
    EXPECT_EQ(program.resourceText(L"background", MAKEINTRESOURCEW(10)).substr(1, 3), "PNG");
}

// Passed through EnumWindows by address: the process goes in, the window comes out.
struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK findMainFrame(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64]{};
    GetClassNameW(window, className, 64);
    // The process is compared because another running copy would have the same window class.
    // Visibility is required because a window exists before it is shown.
    if (process == search->process && std::wstring(className) == kMainFrameClass && IsWindowVisible(window)) {
        search->found = window;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

// The DependentLoadFlags of a program file's load configuration, read from
// the file as the loader reads it; nullopt without a load configuration.
std::optional<WORD> dependentLoadFlags(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty buffer, and the first header read then leads to
    // nullopt.
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto at = [&](std::size_t offset, auto& value) {
        // The offset is compared first so that the subtraction cannot wrap around. With 100 bytes,
        // offset 98 and a value of 4 bytes, only 2 remain and the read is refused.
        if (offset > file.size() || file.size() - offset < sizeof value) return false;
        std::memcpy(&value, file.data() + offset, sizeof value);
        return true;
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!at(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || !at(dos.e_lfanew, nt)) return std::nullopt;
    // The structures used here are those of 64-bit programs; any other kind gives nullopt.
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return std::nullopt;
    }
    const IMAGE_DATA_DIRECTORY entry = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (entry.VirtualAddress == 0) return std::nullopt;
    // The section table begins right after the optional header, whose actual size is recorded in
    // the file header.
    const std::size_t sections =
        dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!at(sections + i * sizeof section, section)) return std::nullopt;
        const DWORD start = section.VirtualAddress;
        // The directory gives an address in memory, but the file is read by offset, so the section
        // containing it is needed. With a section at 0x2000 stored at 0x600, the address 0x2040
        // lies at 0x600 + 0x40 = 0x640.
        if (entry.VirtualAddress < start || entry.VirtualAddress >= start + section.SizeOfRawData) continue;
        const std::size_t offset = section.PointerToRawData + (entry.VirtualAddress - start);
        DWORD size = 0;
        WORD flags = 0;
        constexpr std::size_t kFlagsOffset = offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1);  // DependentLoadFlags
        // The structure begins with its own size. One too short to reach the flags does not have
        // them, so whatever follows it must not be read as flags.
        if (!at(offset, size) || size < kFlagsOffset + sizeof flags || !at(offset + kFlagsOffset, flags)) {
            return std::nullopt;
        }
        return flags;
    }
    return std::nullopt;
}

// The loader takes the programs' imported DLLs from the system folder only,
// never from the folder the program (or its elevated copy) lies in.
TEST(DesktopProgramTest, TheProgramsLoadTheirDllsFromTheSystemFolderOnly) {
    for (const char* program : {QV_DESKTOP_PROGRAM, QV_CLI_PROGRAM}) {
        // Compared as an optional, so a program without a load configuration fails as well.
        EXPECT_EQ(dependentLoadFlags(program), std::optional<WORD>(LOAD_LIBRARY_SEARCH_SYSTEM32)) << program;
    }
}

// The defaults describe a failure, so a program that could not be started fails the checks without
// a separate flag.
struct Ran {
    bool ended = false;
    DWORD exitCode = 1;
    std::string output;
};

// Runs the program with its standard output on a pipe and QUENVAULT_CONFIG
// naming no file; a program still running after 20 s is ended.
Ran runWithoutConfiguration(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    Ran ran;
    // The output is read only after the program has ended, so it has to fit into the pipe's 65536
    // bytes; a program that filled the pipe would block until the time limit.
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return ran;
    // The program inherits every inheritable handle, and the read end is for this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = nullptr;
    wchar_t previous[1024]{};
    const DWORD hadConfig = GetEnvironmentVariableW(L"QUENVAULT_CONFIG", previous, 1024);
    // Set in this process because the child inherits its environment. It has to happen before the
    // start and is undone right after it.
    SetEnvironmentVariableW(L"QUENVAULT_CONFIG", L"Z:\\nonexistent\\quenvault.conf");
    PROCESS_INFORMATION process{};
    // The quotes keep a path with spaces together as one argument. The string must be writable,
    // since CreateProcessW may change it in place.
    std::wstring commandLine = L"\"" + kProgram + L"\" " + arguments;
    const bool started = CreateProcessW(kProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process) != FALSE;
    // Passing null removes the variable again where there was none before.
    SetEnvironmentVariableW(L"QUENVAULT_CONFIG", hadConfig != 0 ? previous : nullptr);
    // The child has its own copy of the write end by now, so this one is no longer needed.
    CloseHandle(writeEnd);
    if (started) {
        ran.ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
        if (!ran.ended) TerminateProcess(process.hProcess, 99);
        // Termination is not finished when TerminateProcess returns, and the exit code is final
        // only after the process has ended. For a program that ended by itself this returns at
        // once.
        WaitForSingleObject(process.hProcess, 5000);
        GetExitCodeProcess(process.hProcess, &ran.exitCode);
        // What the pipe holds now; a read past it could wait for a writer that never closes.
        char chunk[4096];
        DWORD waiting = 0;
        DWORD got = 0;
        // Reads no more than is already waiting, in pieces of the buffer's size: 5000 bytes come
        // as 4096 and then 904.
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
               ReadFile(readEnd, chunk, std::min<DWORD>(waiting, sizeof chunk), &got, nullptr) && got > 0) {
            ran.output.append(chunk, got);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return ran;
}

// --help and --version answer before the configuration is looked up: without
// one they neither complain nor wait in a message box, and nothing else starts.
TEST(DesktopProgramTest, HelpAndVersionPrintAndEndBeforeAnythingElse) {
    const Ran help = runWithoutConfiguration(L"--help");
    EXPECT_TRUE(help.ended) << "--help did not end (a message box?)";
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.output.find("Usage: \"Dravik Quenvault.exe\""), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos);

    const Ran version = runWithoutConfiguration(L"--version");
    EXPECT_TRUE(version.ended);
    EXPECT_EQ(version.exitCode, 0u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(version.output.rfind("Dravik Quenvault ", 0), 0u) << version.output;
    EXPECT_NE(version.output.find(std::to_string(QV_VERSION_MAJOR) + "." + std::to_string(QV_VERSION_MINOR)),
              std::string::npos)
        << version.output;
}

TEST(DesktopProgramTest, StartsShowsItsWindowAndEndsWhenItIsClosed) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // "DEBUG" runs the program in place (a normal start would run a copy of it and end).
    std::wstring commandLine = L"\"" + kProgram + L"\" DEBUG";
    ASSERT_TRUE(CreateProcessW(kProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    WindowSearch search{process.dwProcessId, nullptr};
    for (int waited = 0; waited < 300 && search.found == nullptr; ++waited) {  // up to 30 s
        EnumWindows(&findMainFrame, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) Sleep(100);
    }
    // Not fatal, so that the process is still waited for and its handles are closed when no window
    // appears.
    EXPECT_NE(search.found, nullptr) << "the main window did not appear";
    if (search.found != nullptr) {
        EXPECT_EQ(windowText(search.found), L"Dravik Quenvault");
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    // The result of the wait is kept, so a program that had to be terminated still fails the next
    // check.
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end when its window was closed";
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace qv::win
