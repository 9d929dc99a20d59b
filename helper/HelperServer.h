#pragma once
// The privileged side of the pipe protocol (platform/linux/HelperProtocol.h):
// it serves the platform operations, and only on units of a supported drive
// as its own enumeration shows them, and passes only the commands the program
// sends (helper/CommandFilter.h). Every other name, path or command, every
// malformed request and every unknown handle is refused.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/PassThrough.h"
#include "platform/linux/DiskSessionLocks.h"
#include "platform/linux/HelperProtocol.h"
#include "platform/linux/UdevMapping.h"
#include "util/Config.h"

namespace qv::helper {

// Where the server learns which units it may open.
class UnitSource {
public:
    virtual ~UnitSource() = default;
    // Units of supported drives present now.
    virtual std::vector<linuxudev::BlockUnit> supportedUnits() = 0;
    // Ejects the USB device of the given units.
    virtual OpResult eject(const std::vector<linuxudev::BlockUnit>& units, std::uint32_t parentInstance) = 0;
    // A mark of the machine's devices: the same mark before and after an
    // enumeration, and again later, says nothing was plugged, pulled or changed
    // in between, so that enumeration still stands. nullopt when the source
    // cannot tell (then every open enumerates afresh).
    virtual std::optional<std::uint64_t> changeMark() { return std::nullopt; }
    // The device number a unit's node must show when the drive session lock
    // opens it: the one enumerated. nullopt only for a source of stand-in
    // files, which have none.
    virtual std::optional<std::uint32_t> nodeNumber(const linuxudev::BlockUnit& unit) { return unit.deviceNumber; }
};

// Opens a unit for commands; nullptr (errno set) when it fails.
using UnitOpener = std::function<std::unique_ptr<DeviceHandle>(const linuxudev::BlockUnit&)>;

inline constexpr std::size_t kMaxOpenHandles = 16;

class HelperServer {
public:
    // sessions: the drive session locks this helper holds for its client; the
    // units the opener opens must leave them alone in their volume locks
    // (BlockDeviceHandle::open with the same set). An own set when null.
    HelperServer(UnitSource& units, UnitOpener opener, linuxblk::DiskSessionLocks* sessions = nullptr)
        : units_(units), opener_(std::move(opener)), sessions_(sessions != nullptr ? *sessions : ownSessions_) {}

    // The drive configuration the helper loaded, handed to the program on
    // request (ReadConfig); refused (ENOENT) while none is set. Its signatures
    // are those a vendor command must carry: until it is set, none passes.
    // Kept by reference.
    void setConfig(const Config& config) { config_ = &config; }

    // Answers one request payload.
    helperproto::Reply handle(std::span<const std::uint8_t> payload);

    // Serves frames from in to out until end of input. Exit status: 0 at
    // end of input, 2 after an oversized frame (answered, then the stream is
    // given up since it cannot be resynchronised), 1 on a read or write error.
    int serve(int in, int out);

private:
    helperproto::Reply dispatch(const helperproto::Request& req);
    helperproto::Reply open(const helperproto::Request& req);
    helperproto::Reply execute(DeviceHandle& handle, const helperproto::Request& req);
    helperproto::Reply query(DeviceHandle& handle, helperproto::QueryKind kind);
    helperproto::Reply eject(std::uint32_t parentInstance);
    helperproto::Reply lockDrive(const helperproto::Request& req);
    helperproto::Reply releaseDrive(std::uint32_t lock);
    helperproto::Reply readConfig() const;
    // Ends the client's session: every unit closed, every drive lock given back.
    void dropClient();
    // The units of supported drives: the last enumeration while the source's
    // mark says it stands (fresh false), else a new one (fresh true).
    const std::vector<linuxudev::BlockUnit>& knownUnits(bool& fresh);
    const std::vector<linuxudev::BlockUnit>& enumerateUnits();

    UnitSource& units_;
    UnitOpener opener_;
    linuxblk::DiskSessionLocks ownSessions_;
    linuxblk::DiskSessionLocks& sessions_;
    std::map<std::uint32_t, std::unique_ptr<DeviceHandle>> handles_;
    std::uint32_t nextHandle_ = 1;
    // The last enumeration and the mark it stands under (none: not to be kept).
    std::vector<linuxudev::BlockUnit> lastUnits_;
    std::optional<std::uint64_t> lastMark_;
    const Config* config_ = nullptr;
};

}  // namespace qv::helper
