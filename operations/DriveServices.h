#pragma once
// What the drive operations reach outside themselves, handed in as one bundle
// of references: the opener of the drives' units, discovery, the clock, the
// drive configuration, the stored form of passwords, the session locks and the
// shared attempt count, and what a setup places on a new Free Area. A front
// end's own bundle (app/AppServices.h) gives this part of itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/DeviceEntry.h"
#include "format/ProgramFile.h"
#include "operations/DriveFailure.h"
#include "platform/Clock.h"
#include "platform/Eject.h"
#include "platform/LoginAttempts.h"
#include "platform/PassThrough.h"
#include "platform/Settings.h"
#include "setup/DriveAccess.h"
#include "util/Config.h"

namespace qv {

using DeviceTable = std::array<DeviceEntry, kDeviceSlots>;

// Finds the drives: scans the system and folds the units of each USB device
// into the table (the table arrives all empty), and tells supported drives apart.
class DriveScanner {
public:
    virtual ~DriveScanner() = default;
    virtual void scanAndFold(DeviceTable& table) = 0;
    virtual bool isSupported(const DeviceEntry& entry) const = 0;
    // An entry that carries this program's USB identifiers but did not answer
    // the inquiry (not listed; the command line says why nothing is).
    virtual bool isUnanswered(const DeviceEntry& /*entry*/) const { return false; }
};

// Converts typed text (UTF-8) into the byte string passwords are stored as.
// nullopt when a character has no form in that code page. The caller wipes the result.
class PasswordEncoder {
public:
    virtual ~PasswordEncoder() = default;
    virtual std::optional<std::string> toStoredForm(std::string_view utf8) const = 0;
};

// Copies the running program file into the root folder of a freshly
// formatted area volume (named as the drive lists it), replacing a file of
// that name. False when the copy did not happen.
class ProgramFileInstaller {
public:
    virtual ~ProgramFileInstaller() = default;
    virtual bool copyProgramFile(const std::string& volumeName, std::string_view targetName) = 0;
    // The last copy that failed did so on the drive, after writing began: a
    // write failed (fault: the command and what came back) or did not read
    // back (no fault). nullopt when it wrote nothing (no file, or not our volume).
    struct WriteFailure {
        std::optional<DeviceFault> fault;
    };
    virtual std::optional<WriteFailure> lastWriteFailure() const { return std::nullopt; }
};

class DriveLocks;

struct DriveServices {
    DeviceOpener& opener;
    DriveScanner& scanner;
    Clock& clock;
    const Config& config;
    const PasswordEncoder& passwordEncoder;
    DeviceEjector* ejector = nullptr;                  // none: no eject request after a setup
    format::ProgramFileSource* programFile = nullptr;  // placed by the setup run; none when null
    format::ProgramFileSource* configFile = nullptr;   // placed beside it as quenvault.conf; none when null
    ProgramFileInstaller* installer = nullptr;         // used by the format run; none when null
    bool programFileNoteOnCompletion = false;          // see AppServices
    std::int32_t utcOffsetSeconds = 0;                 // local zone for the file systems' time stamps
    DriveLocks* driveLocks = nullptr;                  // the drive session locks; none: nothing is locked
    LoginAttempts* loginAttempts = nullptr;            // shared failed attempts; none: counted per record
    SettingsStore* settings = nullptr;  // the user's settings (an interrupted save's mark); none: not kept

    DriveAccess driveAccess() const { return {opener, clock, config}; }
};

}  // namespace qv
