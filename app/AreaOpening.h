#pragma once
// The window's choice "open the Protected Area after unlocking": once the
// Login page opened the area, its file system is mounted for the user and its
// folder shown in the file manager. Where no mount service runs (emulated
// drives, a system without one) nothing is offered and nothing happens.
// The choice is remembered in the user's settings, on until turned off.
#include <string>
#include <string_view>

#include "platform/FolderOpener.h"
#include "platform/Settings.h"
#include "platform/VolumeMounter.h"

namespace qv {

inline constexpr std::string_view kSettingOpenAfterUnlock = "OpenAfterUnlock";

enum class AreaOpeningResult {
    NotOffered,   // no mount service: the area is open, as it always was
    TurnedOff,    // the user turned the choice off
    MountFailed,  // the service did not mount it (the area stays open)
    NotShown,     // mounted, but no file manager could be started
    Shown,        // mounted and shown
};

struct AreaOpening {
    AreaOpeningResult result = AreaOpeningResult::NotOffered;
    std::string mountPoint;  // where it was mounted; empty when it was not
};

class UnlockedAreaOpener {
public:
    // Any of the three may be absent: no mounter offers nothing; no settings
    // keep the choice for this run only.
    UnlockedAreaOpener(VolumeMounter* mounter, FolderOpener* folders, SettingsStore* settings);

    // Whether the window shows the choice at all.
    bool offered() const;
    bool chosen() const;
    void choose(bool open);

    // After a successful unlock: volume is the opened area's volume as the
    // drive list names it.
    AreaOpening afterUnlock(const std::string& volume);

private:
    VolumeMounter* mounter_;
    FolderOpener* folders_;
    SettingsStore* settings_;
    bool chosen_ = true;
};

}  // namespace qv
