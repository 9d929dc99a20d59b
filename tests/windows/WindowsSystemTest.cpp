// The Windows platform pieces that wine runs for real: the registry, the
// work folders' files, the process list, the argument quoting and the window
// messages the program acts on.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <dbt.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsEvents.h"
#include "platform/windows/WindowsFileSystem.h"
#include "platform/windows/WindowsProcesses.h"
#include "platform/windows/WindowsSettings.h"
#include "tests/support/TestSystem.h"

namespace qv::win {
namespace {

TEST(WindowsSettings, KeepsValuesUnderTheUsersKey) {
    // The process number keeps test programs that run at the same time out of each other's key.
    const std::wstring key = L"Software\\Parvelin\\KLVHollowmarkTest" + std::to_wstring(qv::testing::processNumber());
    WindowsSettings settings(key);
    // The key does not exist yet; a missing value reads as nothing, not as an empty text.
    EXPECT_EQ(settings.readUserValue("Default"), std::nullopt);
    ASSERT_TRUE(settings.writeUserValue("Default", "0411"));
    EXPECT_EQ(settings.readUserValue("Default"), "0411");
    // A line break in a value is refused when writing, and the value stored before is not replaced
    // by a shortened one.
    EXPECT_FALSE(settings.writeUserValue("Default", "04\n11"));
    // The language value is read with room for 7 characters only.
    ASSERT_TRUE(settings.writeUserValue("Default", "0404-and-more"));
    // The stored text has 13 characters. It reads as nothing rather than as its first 7, which
    // could pass for a real language value.
    EXPECT_EQ(settings.readUserValue("Default"), std::nullopt);
    ASSERT_TRUE(settings.writeUserValue("CodePage", "CP932"));
    EXPECT_EQ(settings.readUserValue("CodePage"), "CP932");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(WindowsFileSystem, WritesReadsAndEmptiesWorkFolders) {
    WindowsFileSystem files;
    EXPECT_FALSE(files.userWorkRoot().empty());
    EXPECT_NE(files.fallbackWorkRoot().find("Parvelin"), std::string::npos);

    const std::string root = qv::testing::makeTempFolder("qv-files");
    const std::string folder = root + "\\KLVHollowmark";
    ASSERT_TRUE(files.createFolders(folder + "\\inner"));
    // A zero byte and 0xFF in the middle of binary data show any handling as text, which would
    // stop at the one or change the other.
    const std::vector<std::uint8_t> bytes{'K', 'L', 'V', 0, 0xFF};
    ASSERT_TRUE(files.writeFile(folder + "\\Lang0409.DAT", bytes));
    EXPECT_EQ(files.readFile(folder + "\\Lang0409.DAT", 64), bytes);
    // Five bytes against a limit of 4: the file is refused whole, not cut to the limit.
    EXPECT_EQ(files.readFile(folder + "\\Lang0409.DAT", 4), std::nullopt) << "larger than allowed";
    ASSERT_TRUE(files.copyFile(folder + "\\Lang0409.DAT", folder + "\\copy.dat", CopyAccess::Executable));
    EXPECT_EQ(files.readFile(folder + "\\copy.dat", 64), bytes);
    // Windows refuses to delete a read-only file, so emptying the folder has to lift the attribute
    // first.
    SetFileAttributesW(widen(folder + "\\copy.dat").c_str(), FILE_ATTRIBUTE_READONLY);

    files.emptyFolder(folder);
    EXPECT_FALSE(files.exists(folder + "\\Lang0409.DAT"));
    EXPECT_FALSE(files.exists(folder + "\\copy.dat")) << "read-only files go too";
    EXPECT_TRUE(files.exists(folder + "\\inner")) << "subfolders stay";
    std::filesystem::remove_all(root);
}

TEST(WindowsProcesses, ListsThisProgramAndQuotesArguments) {
    WindowsProcessTable processes;
    const std::string self = processes.programFilePath();
    ASSERT_FALSE(self.empty());
    // Taken through wide text, so a program path with characters outside the current code page
    // keeps its name.
    const std::string name = narrow(std::filesystem::path(widen(self)).filename().wstring());
    const auto running = processes.runningImageNames();
    // An optional tells a list that could not be read from one that lacks the name.
    ASSERT_TRUE(running.has_value());
    EXPECT_NE(std::find(running->begin(), running->end(), name), running->end()) << name;

    struct Case {
        std::vector<std::string> arguments;
        std::wstring line;
    };
    // Every argument is quoted, even without a space, so that an empty one still counts as an
    // argument. An inner quote gets a backslash before it, and a backslash at the end is doubled,
    // because a single one would escape the closing quote and join the next argument on.
    const Case cases[] = {
        {{"RUNASTMP"}, L"\"RUNASTMP\""},
        {{"two words", ""}, L"\"two words\" \"\""},
        {{"say \"hi\""}, L"\"say \\\"hi\\\"\""},
        {{"C:\\folder\\"}, L"\"C:\\folder\\\\\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteArguments(c.arguments), c.line);
}

// The copy that holds the key: an entry for this user, none for anyone else,
// nothing inherited from the folder (which lets others read).
TEST(WindowsFileSystem, ACopyForItsOwnerOnlyLetsNoOneElseIn) {
    WindowsFileSystem files;
    const std::string folder = qv::testing::makeTempFolder("qv-owner");
    const std::vector<std::uint8_t> key{'k', 'e', 'y'};
    ASSERT_TRUE(files.writeFile(folder + "\\quenvault.conf", key));
    // The source file has the ordinary access of its folder, so the restriction checked below can
    // come only from this copy.
    ASSERT_TRUE(files.copyFile(folder + "\\quenvault.conf", folder + "\\copy.conf", CopyAccess::OwnerOnly));
    EXPECT_EQ(files.readFile(folder + "\\copy.conf", 64), key);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Receives the TOKEN_USER record with the SID behind it. The SID pointer taken below points
    // into this buffer, so the buffer has to live until the last comparison.
    std::vector<std::uint8_t> user(256);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring copy = widen(folder + "\\copy.conf");
    // The list returned is a part of the descriptor, so only the descriptor is freed, and only
    // after the loop over the entries.
    ASSERT_EQ(GetNamedSecurityInfoW(copy.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // A missing list grants everyone access, while an empty one grants it to nobody, so the two
    // must not be confused.
    ASSERT_NE(dacl, nullptr) << "no access list: everyone may open it";
    // The user, and none but the system itself besides (which wine names on every file).
    bool mine = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // SidStart is only the first word of the SID, which runs on behind the entry; its address
        // serves as the SID.
        auto* sid = const_cast<DWORD*>(&allowed->SidStart);
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        const std::wstring name = text != nullptr ? text : L"?";
        LocalFree(text);
        mine = mine || EqualSid(me, sid);
        // S-1-5-18 is the well-known SID of the local system account.
        EXPECT_TRUE(EqualSid(me, sid) || name == L"S-1-5-18") << "an entry for " << narrow(name);
    }
    // A list without entries would pass the loop unseen, so the user's own entry is asked for
    // separately.
    EXPECT_TRUE(mine) << "the user may not read it";
    LocalFree(descriptor);
    std::filesystem::remove_all(folder);
}

// The copy runs only from a removable drive; this test program lies on a
// fixed disk (wine's Z:), which an installed program shares.
TEST(WindowsProcesses, OnlyAProgramOnARemovableDriveRunsFromACopy) {
    WindowsProcessTable processes;
    EXPECT_FALSE(processes.programFileNeedsRelocation());
    struct Case {
        UINT type;
        bool usb;
        bool copy;
    };
    // Removable and CD drives call for a copy whatever the bus, and a fixed disk only when it
    // hangs on USB. For the other types the answer stays no, even with USB set, as the row without
    // a root folder shows.
    const Case cases[] = {
        {DRIVE_REMOVABLE, false, true}, {DRIVE_CDROM, false, true},       {DRIVE_FIXED, true, true},
        {DRIVE_FIXED, false, false},    {DRIVE_REMOTE, false, false},     {DRIVE_RAMDISK, false, false},
        {DRIVE_UNKNOWN, false, false},  {DRIVE_NO_ROOT_DIR, true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(relocationNeededOn(c.type, c.usb), c.copy) << c.type << " " << c.usb;
}

// The elevated start checks the copy right before it: a copy whose bytes are
// not this program's (changed after it was made) is not started.
TEST(WindowsProcesses, StartsOnlyAFaithfulCopyOfThisProgram) {
    WindowsProcessTable processes;
    WindowsFileSystem files;
    const std::string folder = qv::testing::makeTempFolder("qv-start");
    const std::string copy = folder + "\\copy.exe";
    ASSERT_TRUE(files.copyFile(processes.programFilePath(), copy, CopyAccess::Executable));
    // The limit is 256 MiB, room enough for a test program with its libraries linked in.
    auto bytes = files.readFile(copy, 256u << 20);
    ASSERT_TRUE(bytes.has_value());
    (*bytes)[bytes->size() / 2] ^= 0x5A;
    // One byte in the middle has been flipped. The length and the header are as before, so a check
    // of size or file type alone would accept this file.
    const std::string changed = folder + "\\changed.exe";
    ASSERT_TRUE(files.writeFile(changed, *bytes));
    const std::string marker = folder + "\\started.txt";
    // The filter excludes all tests, so the started copy does not reach this test and start copies
    // in turn. It still writes its XML report, and that file is the sign that it ran.
    const std::vector<std::string> arguments{"--gtest_filter=-*", "--gtest_output=xml:" + marker};

    // Both refusals come before the good start, so a marker file can't be put down to the faithful
    // copy by mistake.
    EXPECT_FALSE(processes.startProgram(changed, arguments, folder));
    EXPECT_FALSE(processes.startProgram(folder + "\\missing.exe", arguments, folder));
    ASSERT_TRUE(processes.startProgram(copy, arguments, folder));
    // Starting does not wait for the program, so the marker is polled for up to 300 times 100 ms,
    // or 30 seconds.
    for (int waited = 0; waited < 300 && !files.exists(marker); ++waited) Sleep(100);
    EXPECT_TRUE(files.exists(marker)) << "the faithful copy did not run";
    std::error_code ec;  // the copy may still be ending
    // Windows won't delete a program file while it runs. Each round tries the removal and then
    // tests its error code, for up to 10 seconds.
    for (int waited = 0; waited < 100 && (std::filesystem::remove_all(folder, ec), ec); ++waited) Sleep(100);
}

TEST(WindowsEvents, ClassifiesTheMessagesActedOn) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // Only the common header, with no volume fields behind it. The device type has to be read
    // before the data is taken for a volume.
    DEV_BROADCAST_HDR port{};
    port.dbch_size = sizeof port;
    port.dbch_devicetype = DBT_DEVTYP_PORT;
    const auto v = reinterpret_cast<LPARAM>(&volume);
    const auto p = reinterpret_cast<LPARAM>(&port);
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        PlatformEvent event;
    };
    // The rows giving None are near misses: a port instead of a volume, a request to remove that
    // is not yet a removal, and a resume instead of a suspend. An arrival with a zero lParam has
    // no data at all, so the pointer must be checked before it is read.
    const Case cases[] = {
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, v, PlatformEvent::VolumeArrival},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, v, PlatformEvent::VolumeRemoval},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, p, PlatformEvent::None},
        {WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, v, PlatformEvent::None},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, PlatformEvent::None},
        {WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, PlatformEvent::SessionEnding},
        {WM_POWERBROADCAST, PBT_APMSUSPEND, 0, PlatformEvent::Suspending},
        {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, PlatformEvent::None},
        {WM_PAINT, 0, 0, PlatformEvent::None},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyMessage(c.message, c.wParam, c.lParam), c.event);
}

TEST(WindowsEvents, TheWindowHandsEventsOnAndLetsTheSessionEnd) {
    // Declared before the window, whose callback refers to it, so it is destroyed after the
    // window.
    std::vector<PlatformEvent> seen;
    EventWindow window([&](PlatformEvent e) { seen.push_back(e); });
    ASSERT_TRUE(window.valid());
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // SendMessageW returns only once the window has handled the message, so the events are in the
    // list without a message loop, in the order sent.
    SendMessageW(window.handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    // TRUE is the answer that lets Windows go on ending the session; FALSE would hold up the
    // user's logoff.
    EXPECT_EQ(SendMessageW(window.handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(window.handle(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(seen, (std::vector<PlatformEvent>{PlatformEvent::VolumeArrival, PlatformEvent::SessionEnding,
                                                PlatformEvent::Suspending}));
}

}  // namespace
}  // namespace qv::win
