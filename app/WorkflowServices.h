#pragma once
// What the Setup Area, Format Disk and Change Password pages reach besides
// the main window's own services: the progress dialogs' windows, the USB
// eject request, and the program file that every formatted Free Area receives.
#include <cstdint>
#include <string>
#include <string_view>

#include "format/DirectoryEntries.h"
#include "format/ProgramFile.h"
#include "platform/Eject.h"
#include "setup/ProgressDialog.h"

namespace qv {

// The name the program file carries on a Free Area, whatever it runs as.
using format::kProgramFileName;  // one name for the program file everywhere

// Copies the running program file into the root folder of a freshly
// formatted area volume (named as the drive lists it), replacing a file of
// that name. False when the copy did not happen.
class ProgramFileInstaller {
public:
    virtual ~ProgramFileInstaller() = default;
    virtual bool copyProgramFile(const std::string& volumeName, std::string_view targetName) = 0;
};

struct WorkflowServices {
    DialogHost& dialogs;
    DeviceEjector* ejector = nullptr;                  // none: no eject request after a setup
    format::ProgramFileSource* programFile = nullptr;  // placed by the setup run; none when null
    ProgramFileInstaller* installer = nullptr;         // used by the format run; none when null
    std::int32_t utcOffsetSeconds = 0;                 // local zone for the file systems' time stamps
};

}  // namespace qv
