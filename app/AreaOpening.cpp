/*
 * Mounts a volume that was just unlocked and shows its folder, when a mounter is available and the
 * user's choice is on. The constructor loads the stored choice, choose() updates it and writes it
 * back, and afterUnlock() reports the first step that could not go on.
 */
#include "app/AreaOpening.h"

#include <optional>

namespace qv {

UnlockedAreaOpener::UnlockedAreaOpener(VolumeMounter* mounter, FolderOpener* folders, SettingsStore* settings)
    : mounter_(mounter), folders_(folders), settings_(settings) {
    if (settings_ == nullptr) return;
    // Anything but a stored "0" leaves the choice on, as it starts.
    const std::optional<std::string> stored = settings_->readUserValue(kSettingOpenAfterUnlock);
    chosen_ = !(stored && *stored == "0");
}

bool UnlockedAreaOpener::offered() const { return mounter_ != nullptr && mounter_->available(); }

bool UnlockedAreaOpener::chosen() const { return chosen_; }

void UnlockedAreaOpener::choose(bool open) {
    chosen_ = open;
    if (settings_ != nullptr) settings_->writeUserValue(kSettingOpenAfterUnlock, open ? "1" : "0");
}

AreaOpening UnlockedAreaOpener::afterUnlock(const std::string& volume) {
    if (!offered() || volume.empty()) return {AreaOpeningResult::NotOffered, {}};
    if (!chosen_) return {AreaOpeningResult::TurnedOff, {}};
    const MountOutcome mounted = mounter_->mount(volume);
    if (!mounted.ok()) {
        return {
            mounted.error == MountError::NotAvailable ? AreaOpeningResult::NotOffered : AreaOpeningResult::MountFailed,
            {}};
    }
    // The order of the tests matters: an empty mount point or a null folders_ ends the condition
    // before openFolder is called. The volume is not unmounted here, so the mount point is still
    // handed back.
    if (mounted.mountPoint.empty() || folders_ == nullptr || !folders_->openFolder(mounted.mountPoint)) {
        return {AreaOpeningResult::NotShown, mounted.mountPoint};
    }
    return {AreaOpeningResult::Shown, mounted.mountPoint};
}

}  // namespace qv
