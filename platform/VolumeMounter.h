#pragma once
// Mounting an area's file system as the user, the way the desktop mounts
// removable media, and undoing it. Where the system has no such service
// every request answers NotAvailable and the program works as it always did:
// the area is opened or closed, and the desktop mounts what it mounts.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

enum class MountError : std::uint8_t {
    None,
    NotAvailable,   // no mount service here (no system bus, the service not running, another system)
    NotAuthorised,  // the service refused the user, or the authorisation was dismissed
    Busy,           // a program has files open or its working folder on the file system
    NoFileSystem,   // the volume carries no file system the service knows
    NotFound,       // the service does not know the volume
    Failed,         // anything else; message tells what
};

// A process that holds a mounted file system: an open file, its working or
// root folder, or a mapped file on it.
struct ProcessHolder {
    int pid = 0;
    std::string name;  // the program's name as the system keeps it (up to 15 bytes on Linux)
    bool operator==(const ProcessHolder&) const = default;
};

struct MountOutcome {
    MountError error = MountError::None;
    std::string mountPoint;              // where the file system is (mount), or was (unmount)
    std::string message;                 // the service's own words for a failure; empty otherwise
    std::vector<ProcessHolder> holders;  // Busy: who holds the file system, where that can be told
    bool ok() const { return error == MountError::None; }
};

class VolumeMounter {
public:
    virtual ~VolumeMounter() = default;
    // How mounts are made, for -v: "udisks2", or why there is no service.
    virtual std::string mechanism() const = 0;
    virtual bool available() const = 0;
    // volume: an area's volume as the drive list names it ("sdc" on Linux).
    // Mounts its file system for the user and returns the mount point; one
    // that is mounted already returns where.
    virtual MountOutcome mount(const std::string& volume) = 0;
    // Unmounts every mount of the volume's file system; a volume that is not
    // mounted is done at once (mountPoint empty).
    virtual MountOutcome unmount(const std::string& volume) = 0;
    // Where the volume's file system is mounted now; empty when nowhere (or
    // where that cannot be told).
    virtual std::vector<std::string> mountPoints(const std::string& volume) = 0;
    // The processes that hold the file system mounted at mountPoint.
    virtual std::vector<ProcessHolder> holdersOf(const std::string& mountPoint) = 0;
};

// The answer of a system without a mount service, and of emulated drives.
class NoVolumeMounter final : public VolumeMounter {
public:
    explicit NoVolumeMounter(std::string why = "no mount service") : why_(std::move(why)) {}
    std::string mechanism() const override { return why_; }
    bool available() const override { return false; }
    MountOutcome mount(const std::string&) override { return {MountError::NotAvailable, {}, why_, {}}; }
    MountOutcome unmount(const std::string&) override { return {MountError::NotAvailable, {}, why_, {}}; }
    std::vector<std::string> mountPoints(const std::string&) override { return {}; }
    std::vector<ProcessHolder> holdersOf(const std::string&) override { return {}; }

private:
    std::string why_;
};

}  // namespace qv
