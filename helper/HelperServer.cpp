#include "helper/HelperServer.h"

#include <cerrno>

#include "helper/CommandFilter.h"
#include "util/Bytes.h"
#include "util/Secret.h"

namespace qv::helper {

using helperproto::Op;
using helperproto::Reply;
using helperproto::Request;

namespace {

Reply refuse(Op op, std::uint32_t error) { return Reply{op, error, {}}; }

Reply fromResult(Op op, const OpResult& result) {
    return result.ok ? Reply{op, 0, {}} : refuse(op, result.osError == 0 ? EIO : result.osError);
}

bool namesUnit(const Request& req, const linuxudev::BlockUnit& unit) {
    return req.kind == helperproto::OpenKind::Volume ? unit.kernelName == req.name : unit.devnode == req.name;
}

std::optional<linuxudev::BlockUnit> unitNamed(const std::vector<linuxudev::BlockUnit>& units, const Request& req) {
    for (const auto& unit : units) {
        if (namesUnit(req, unit)) return unit;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<linuxudev::BlockUnit>& HelperServer::enumerateUnits() {
    const auto before = units_.changeMark();
    lastUnits_ = units_.supportedUnits();
    const auto after = units_.changeMark();
    // Kept only when nothing moved while it was taken.
    lastMark_ = before && before == after ? before : std::nullopt;
    return lastUnits_;
}

const std::vector<linuxudev::BlockUnit>& HelperServer::knownUnits(bool& fresh) {
    fresh = !lastMark_ || units_.changeMark() != lastMark_;
    return fresh ? enumerateUnits() : lastUnits_;
}

// A discovery pass opens every unit twice: the units are enumerated once and
// the list serves the opens that follow while the machine stays as it was.
// A name missing from a kept list (a drive plugged in since) and a kept unit
// that does not open (pulled, its name taken by another device) are looked up
// on a new enumeration before the open is refused. Either way the opener
// checks that the node it opens is the device enumerated.
Reply HelperServer::open(const Request& req) {
    if (handles_.size() >= kMaxOpenHandles) return refuse(Op::Open, EMFILE);
    bool fresh = false;
    auto unit = unitNamed(knownUnits(fresh), req);
    if (!unit && !fresh) {
        unit = unitNamed(enumerateUnits(), req);
        fresh = true;
    }
    // Not a unit of a supported drive (or not one this helper enumerated).
    if (!unit) return refuse(Op::Open, EPERM);
    errno = 0;
    auto handle = opener_(*unit);
    if (!handle && !fresh) {
        unit = unitNamed(enumerateUnits(), req);
        if (!unit) return refuse(Op::Open, EPERM);
        errno = 0;
        handle = opener_(*unit);
    }
    if (!handle) return refuse(Op::Open, errno == 0 ? EIO : static_cast<std::uint32_t>(errno));
    const std::uint32_t id = nextHandle_++;
    handles_.emplace(id, std::move(handle));
    Reply reply{Op::Open, 0, std::vector<std::uint8_t>(4)};
    put_be32(reply.body, 0, id);
    return reply;
}

Reply HelperServer::execute(DeviceHandle& handle, const Request& req) {
    const auto cdb = std::span<const std::uint8_t>(req.cdb.data(), req.cdbLength);
    if (!isPermittedCommand(cdb, req.direction, req.transferLength, config_)) return refuse(Op::Execute, EPERM);
    std::vector<std::uint8_t> data =
        req.direction == DataDirection::ToDevice ? req.data : std::vector<std::uint8_t>(req.transferLength, 0);
    ScsiRequest scsi;
    scsi.cdb = cdb;
    scsi.data = data;
    scsi.direction = req.direction;
    scsi.timeoutSeconds = req.timeoutSeconds;
    const ScsiOutcome outcome = handle.execute(scsi);
    const std::span<const std::uint8_t> dataIn = req.direction == DataDirection::FromDevice
                                                     ? std::span<const std::uint8_t>(data)
                                                     : std::span<const std::uint8_t>{};
    Reply reply{Op::Execute, 0, helperproto::encodeOutcome(outcome, dataIn)};
    secureWipe(data);
    return reply;
}

Reply HelperServer::query(DeviceHandle& handle, helperproto::QueryKind kind) {
    Reply reply{Op::Query, 0, std::vector<std::uint8_t>(9, 0)};
    auto putU64 = [&](std::uint64_t v) {
        reply.body[0] = 1;
        put_be32(reply.body, 1, static_cast<std::uint32_t>(v >> 32));
        put_be32(reply.body, 5, static_cast<std::uint32_t>(v));
    };
    switch (kind) {
        case helperproto::QueryKind::BusType:
            if (const auto v = handle.queryBusType()) putU64(*v);
            break;
        case helperproto::QueryKind::DeviceNumber:
            if (const auto v = handle.queryDeviceNumber()) putU64(*v);
            break;
        case helperproto::QueryKind::Length:
            if (const auto v = handle.queryLength(); v && *v >= 0) putU64(static_cast<std::uint64_t>(*v));
            break;
        case helperproto::QueryKind::ScsiAddress:
            if (const auto v = handle.queryScsiAddress()) {
                reply.body[0] = 1;
                std::copy(v->begin(), v->end(), reply.body.begin() + 1);
            }
            break;
    }
    return reply;
}

// Ejecting and locking a drive look at the machine as it is now.
Reply HelperServer::eject(std::uint32_t parentInstance) {
    const auto& units = enumerateUnits();
    for (const auto& unit : units) {
        if (linuxudev::instanceNumber(unit.parentSyspath) == parentInstance)
            return fromResult(Op::Eject, units_.eject(units, parentInstance));
    }
    return refuse(Op::Eject, EPERM);
}

// The drive a unit belongs to is its USB device: every supported unit on it
// is locked, so the lock is the same whichever unit names the drive.
Reply HelperServer::lockDrive(const Request& req) {
    const auto& units = enumerateUnits();
    for (const auto& unit : units) {
        if (!namesUnit(req, unit)) continue;
        std::vector<linuxblk::DiskSessionLocks::Node> nodes;
        for (const auto& sibling : units) {
            if (sibling.parentSyspath == unit.parentSyspath)
                nodes.push_back({sibling.devnode, units_.nodeNumber(sibling)});
        }
        const auto taken = sessions_.take(unit.parentSyspath, std::move(nodes));
        if (taken.error != 0) return refuse(Op::LockDrive, taken.error);
        Reply reply{Op::LockDrive, 0, std::vector<std::uint8_t>(4)};
        put_be32(reply.body, 0, taken.id);
        return reply;
    }
    return refuse(Op::LockDrive, EPERM);
}

Reply HelperServer::releaseDrive(std::uint32_t lock) {
    return sessions_.release(lock) ? Reply{Op::ReleaseDrive, 0, {}} : refuse(Op::ReleaseDrive, EBADF);
}

// The program runs as its user and cannot read the root-only file: it gets
// the configuration from here. The text is wiped as it leaves (serve()).
Reply HelperServer::readConfig() const {
    if (config_ == nullptr) return refuse(Op::ReadConfig, ENOENT);
    std::string text = configFileText(*config_);
    Reply reply{Op::ReadConfig, 0, std::vector<std::uint8_t>(text.begin(), text.end())};
    secureWipe(text);
    return reply;
}

void HelperServer::dropClient() {
    handles_.clear();  // closes every unit and releases every volume lock
    sessions_.releaseAll();
}

Reply HelperServer::handle(std::span<const std::uint8_t> payload) {
    auto parsed = helperproto::decodeRequest(payload);
    if (!parsed) return refuse(Op::Refused, EINVAL);
    Reply reply = dispatch(*parsed);
    secureWipe(parsed->data);  // data-out may be a handshake response or a security block
    return reply;
}

Reply HelperServer::dispatch(const Request& req) {
    if (req.op == Op::Open) return open(req);
    if (req.op == Op::Eject) return eject(req.parentInstance);
    if (req.op == Op::LockDrive) return lockDrive(req);
    if (req.op == Op::ReleaseDrive) return releaseDrive(req.handle);
    if (req.op == Op::ReadConfig) return readConfig();

    const auto it = handles_.find(req.handle);
    if (it == handles_.end()) return refuse(req.op, EBADF);
    DeviceHandle& handle = *it->second;
    switch (req.op) {
        case Op::Close: handles_.erase(it); return Reply{Op::Close, 0, {}};
        case Op::Execute: return execute(handle, req);
        case Op::Query: return query(handle, req.query);
        case Op::Lock: return fromResult(Op::Lock, handle.lockVolume());
        case Op::Dismount: return fromResult(Op::Dismount, handle.dismountVolume());
        case Op::Unlock: return fromResult(Op::Unlock, handle.unlockVolume());
        default: return refuse(req.op, EINVAL);
    }
}

int HelperServer::serve(int in, int out) {
    std::vector<std::uint8_t> payload;
    for (;;) {
        const auto status = helperproto::readFrame(in, payload);
        if (status == helperproto::FrameStatus::Eof) break;
        if (status == helperproto::FrameStatus::IoError) {
            dropClient();
            return 1;
        }
        if (status == helperproto::FrameStatus::Oversized) {
            const auto refusal = helperproto::encodeReply(refuse(Op::Refused, EMSGSIZE));
            helperproto::writeFrame(out, refusal);
            dropClient();
            return 2;
        }
        Reply reply = handle(payload);
        secureWipe(payload);
        auto encoded = helperproto::encodeReply(reply);
        secureWipe(reply.body);
        const bool written = helperproto::writeFrame(out, encoded);
        secureWipe(encoded);
        if (!written) {
            dropClient();
            return 1;
        }
    }
    dropClient();  // the client went away: nothing of its session outlives it
    return 0;
}

}  // namespace qv::helper
