// A program of its own over the drive operations, with nothing of a window:
// it finds the emulated drives in FOLDER, reads the first one, opens its
// Protected Area with the password given on standard input and prints the
// drive's status.
//
//   quenvault-example-unlock FOLDER < password-file
//
// Exit status: 0 opened (or open already), 1 the operation failed, 2 wrong use.
#include <cstdio>
#include <iostream>
#include <string>

#include "lang/TextCodec.h"
#include "operations/CodePagePasswordEncoder.h"
#include "operations/DiscoveryScanner.h"
#include "operations/DriveList.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"
#include "operations/Login.h"
#include "operations/Selection.h"
#include "operations/Status.h"
#include "platform/Clock.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "util/Secret.h"

namespace {

const char* areaWord(qv::AreaAccess access) {
    switch (access) {
        case qv::AreaAccess::Unknown: return "unknown";
        case qv::AreaAccess::Absent: return "none";
        case qv::AreaAccess::Locked: return "locked";
        case qv::AreaAccess::Unlocked: return "unlocked";
    }
    return "unknown";
}

int fail(const qv::DriveFailure& failure) {
    std::cerr << "example: " << qv::failureName(failure.kind);
    if (!failure.step.empty()) std::cerr << " (" << failure.step << ")";
    std::cerr << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quenvault-example-unlock FOLDER < password-file\n";
        return 2;
    }
    const qv::ConfigLoadResult loaded = qv::loadEmulatorConfig();
    if (!loaded.config) {
        std::cerr << "example: " << loaded.error << '\n';
        return 2;
    }
    const qv::Config& config = *loaded.config;

    // The services every operation takes: here the emulator's drives, the
    // real clock and passwords stored in the default code page.
    qv::EmulatorPlatform platform(argv[1], config);
    qv::SteadyClock clock;
    qv::DiscoveryScanner scanner(platform.tree(), platform.opener(), clock, config, false);
    const qv::CodePagePasswordEncoder encoder(qv::chooseCodePage(""));
    const qv::DriveServices services{platform.opener(), scanner, clock, config, encoder};

    // The drive table holds the records the operations work on; the list says
    // which of them are supported drives.
    qv::DriveTable table;
    const qv::Outcome<qv::DriveList> listed = qv::listDrives(services, table);
    if (!listed) return fail(listed.failure());
    if (listed->drives.empty()) return fail(qv::DriveFailure::of(qv::Failure::NoDrive));
    qv::DriveRecord& drive = table[listed->drives.front().slot];
    std::cout << "drive " << drive.device.DriveId << '\n';

    if (const qv::Outcome<qv::Done> read = qv::readDrive(services, drive); !read) return fail(read.failure());
    std::string password;
    std::getline(std::cin, password);
    const qv::Outcome<qv::Done> opened = qv::unlock(services, drive, password);
    qv::secureWipe(password);
    if (!opened) return fail(opened.failure());

    const qv::Outcome<qv::DriveStatus> status = qv::status(services, drive);
    if (!status) return fail(status.failure());
    std::cout << "capacity " << status->capacitySectors.value_or(0) / 2048 << " MB, Protected Area "
              << status->protectedSectors.value_or(0) / 2048 << " MB, " << areaWord(status->protectedArea) << '\n';
    return 0;
}
