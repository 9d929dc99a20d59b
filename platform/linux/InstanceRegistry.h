#pragma once
// The desktop program's instances of one user and desktop session, counted
// through lock files: each instance holds one of a few slot files locked
// (flock) for its whole life, so the kernel forgets it the moment it ends, and
// no other user's process can take part. The files lie in the user's runtime
// folder ($XDG_RUNTIME_DIR/quenvault), else in the per-user data folder. The
// desktop session is the display the program shows on (WAYLAND_DISPLAY, else
// DISPLAY), where one is set.
#include <optional>
#include <string>

namespace qv {

class InstanceRegistry {
public:
    // folder: where the lock files lie; session: the desktop session's name
    // ("" when unknown: one count for the user).
    InstanceRegistry(std::string folder, std::string session);
    ~InstanceRegistry();
    InstanceRegistry(const InstanceRegistry&) = delete;
    InstanceRegistry& operator=(const InstanceRegistry&) = delete;

    // Counts the instances running now, this one included, and holds a slot
    // for this one from the first call on. nullopt when the folder cannot be
    // used (then nothing is counted).
    std::optional<int> registerAndCount();

private:
    std::string folder_;
    std::string session_;
    int held_ = -1;      // the slot file this process holds locked
    int heldSlot_ = -1;  // and its number
};

// The folder and the session of the running user, as described above; an
// empty folder when the user has neither folder.
std::string instanceFolder();
std::string desktopSessionName();

}  // namespace qv
