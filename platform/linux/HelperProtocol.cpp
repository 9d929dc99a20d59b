/*
 * Turns requests, replies and SCSI outcomes into bytes and back, and moves them over a descriptor
 * as length-prefixed frames. A sender builds a payload with an encode function and hands it to
 * writeFrame; a receiver gets the payload from readFrame and passes it to the matching decode
 * function. Execute answers are nested: the bytes of encodeOutcome form a reply's body, which
 * decodeOutcome reads after decodeReply. No state is kept between calls, so both sides agree only
 * through field order and widths, and a change to an encoder needs the same change in its decoder.
 */
#include "platform/linux/HelperProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/Bytes.h"
#include "util/Secret.h"

#ifndef QV_HELPER_INSTALL_PATH
// A build may define this path itself; the value here applies when it does not.
#define QV_HELPER_INSTALL_PATH "/usr/libexec/quenvault-helper"
#endif
#ifndef QV_SYSTEM_CONFIG_PATH
#define QV_SYSTEM_CONFIG_PATH "/etc/quenvault/quenvault.conf"
#endif

namespace qv::helperproto {

std::string installedHelperPath() { return QV_HELPER_INSTALL_PATH; }
std::string systemConfigPath() { return QV_SYSTEM_CONFIG_PATH; }

namespace {

// Appends big-endian numbers and bytes.
class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    // The high byte goes first, so 0x1234 becomes 12 34; u32 builds on this by sending its upper
    // half first.
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // Room for the whole message at once, so no grown buffer leaves a copy behind.
    void reserve(std::size_t size) { out_.reserve(size); }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

// Reads big-endian numbers; every read checks the remaining size.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = in_[pos_++];
        return true;
    }
    // The size check comes before the read, so a failed call leaves both v and the position
    // unchanged.
    bool u16(std::uint16_t& v) {
        if (left() < 2) return false;
        v = get_be16(in_, pos_);
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = get_be32(in_, pos_);
        pos_ += 4;
        return true;
    }
    bool bytes(std::span<std::uint8_t> out) {
        if (left() < out.size()) return false;
        if (out.empty()) return true;  // an empty span may have no storage at all
        std::memcpy(out.data(), in_.data() + pos_, out.size());
        pos_ += out.size();
        return true;
    }
    std::span<const std::uint8_t> rest() const { return in_.subspan(pos_); }
    // Cannot wrap below zero, because the reads advance pos_ only after checking that enough bytes
    // are left.
    std::size_t left() const { return in_.size() - pos_; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

// The upper bound for operation bytes. An operation added after ReadConfig must move it, or both
// decoders refuse the new value.
constexpr std::uint8_t kLastOp = static_cast<std::uint8_t>(Op::ReadConfig);

// Requests that carry a handle (or, for ReleaseDrive, a lock) and maybe more.
bool handleOp(Op op) {
    return op == Op::Close || op == Op::Execute || op == Op::Query || op == Op::Lock || op == Op::Dismount ||
           op == Op::Unlock || op == Op::ReleaseDrive;
}

// Requests that name a unit.
bool namingOp(Op op) { return op == Op::Open || op == Op::LockDrive; }

// For replies, where 0xFF (Refused) is a valid answer; decodeRequest has its own range check,
// which leaves 0xFF out.
bool knownOp(std::uint8_t v) { return (v >= 1 && v <= kLastOp) || v == 0xFF; }

// Reads what follows the handle, which decodeRequest has already taken. On false, req may be
// partly filled and the caller drops it.
bool decodeExecute(Reader& r, Request& req) {
    std::uint8_t direction = 0;
    // The cdb field takes 16 bytes on the wire whatever cdbLength says: a 10-byte command still
    // sends 16, and cdbLength tells how many count.
    if (!r.u8(req.cdbLength) || !r.bytes(req.cdb) || !r.u8(direction) || !r.u32(req.timeoutSeconds) ||
        !r.u32(req.transferLength))
        return false;
    if (req.cdbLength < 1 || req.cdbLength > 16 || direction > 2) return false;
    if (req.timeoutSeconds > kMaxTimeoutSeconds || req.transferLength > kMaxTransfer) return false;
    req.direction = static_cast<DataDirection>(direction);
    // Direction None and a zero length must come together: None with 512 bytes is refused, and so
    // is ToDevice with 0.
    if ((req.direction == DataDirection::None) != (req.transferLength == 0)) return false;
    if (req.direction == DataDirection::ToDevice) {
        // Data-out must fill the rest of the payload exactly, so a transferLength of 512 with 511
        // or 513 bytes left is refused.
        if (r.left() != req.transferLength) return false;
        const auto rest = r.rest();
        req.data.assign(rest.begin(), rest.end());
        return true;
    }
    // Without data-out, transferLength gives the size of the answer's data, so nothing may follow
    // it here.
    return r.left() == 0;
}

}  // namespace

// Writes the fields as they are, without checking limits; decodeRequest on the other side enforces
// them.
std::vector<std::uint8_t> encodeRequest(const Request& req) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(req.op));
    switch (req.op) {
        case Op::Open:
        case Op::LockDrive:
            w.u8(static_cast<std::uint8_t>(req.kind));
            w.u16(static_cast<std::uint16_t>(req.name.size()));
            w.bytes({reinterpret_cast<const std::uint8_t*>(req.name.data()), req.name.size()});
            break;
        case Op::Execute:
            w.u32(req.handle);
            w.u8(req.cdbLength);
            w.bytes(req.cdb);
            w.u8(static_cast<std::uint8_t>(req.direction));
            w.u32(req.timeoutSeconds);
            w.u32(req.transferLength);
            if (req.direction == DataDirection::ToDevice) w.bytes(req.data);
            break;
        case Op::Query:
            w.u32(req.handle);
            w.u8(static_cast<std::uint8_t>(req.query));
            break;
        case Op::Eject: w.u32(req.parentInstance); break;
        case Op::ReadConfig:
        case Op::Refused: break;
        // Close, Lock, Dismount, Unlock and ReleaseDrive carry just a handle: Close of handle 7
        // becomes 02 00 00 00 07.
        default: w.u32(req.handle); break;
    }
    return w.take();
}

std::optional<Request> decodeRequest(std::span<const std::uint8_t> payload) {
    // The largest valid request fits: Execute has 31 bytes of fields and at most 65536 of data,
    // 65567 in all, against a limit of 65792.
    if (payload.size() > kMaxFrame) return std::nullopt;
    Reader r(payload);
    Request req;
    std::uint8_t op = 0;
    if (!r.u8(op) || op < 1 || op > kLastOp) return std::nullopt;
    req.op = static_cast<Op>(op);
    if (namingOp(req.op)) {
        std::uint8_t kind = 0;
        std::uint16_t length = 0;
        // The length field could say up to 65535, so the 255 limit is checked here, before the
        // text is copied.
        if (!r.u8(kind) || kind > 1 || !r.u16(length) || length == 0 || length > kMaxNameLength) return std::nullopt;
        if (r.left() != length) return std::nullopt;
        const auto rest = r.rest();
        req.kind = static_cast<OpenKind>(kind);
        req.name.assign(reinterpret_cast<const char*>(rest.data()), rest.size());
        // Code that takes the name as a C string would stop at a NUL and see a shorter name than
        // the one decoded here.
        if (req.name.find('\0') != std::string::npos) return std::nullopt;
        return req;
    }
    if (req.op == Op::Eject) {
        if (!r.u32(req.parentInstance) || r.left() != 0) return std::nullopt;
        return req;
    }
    if (req.op == Op::ReadConfig) {
        if (r.left() != 0) return std::nullopt;
        return req;
    }
    // An operation within the range but in none of the groups ends here as malformed, so a new one
    // must join a group or get its own branch.
    if (!handleOp(req.op) || !r.u32(req.handle)) return std::nullopt;
    if (req.op == Op::Execute) {
        if (!decodeExecute(r, req)) return std::nullopt;
        return req;
    }
    if (req.op == Op::Query) {
        std::uint8_t which = 0;
        if (!r.u8(which) || which > 3) return std::nullopt;
        req.query = static_cast<QueryKind>(which);
    }
    if (r.left() != 0) return std::nullopt;
    return req;
}

std::vector<std::uint8_t> encodeReply(const Reply& reply) {
    Writer w;
    // Five bytes are the operation (1) and the error code (4).
    w.reserve(5 + reply.body.size());
    w.u8(static_cast<std::uint8_t>(reply.op));
    w.u32(reply.error);
    // A body set along with an error is left out, since decodeReply refuses an error reply with
    // bytes after the code.
    if (reply.error == 0) w.bytes(reply.body);
    return w.take();
}

std::optional<Reply> decodeReply(std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxFrame) return std::nullopt;
    Reader r(payload);
    Reply reply;
    std::uint8_t op = 0;
    if (!r.u8(op) || !knownOp(op) || !r.u32(reply.error)) return std::nullopt;
    reply.op = static_cast<Op>(op);
    // With error 0 a body of any size passes, even an empty one; its form depends on the operation
    // and is left to the caller.
    if (reply.error != 0 && r.left() != 0) return std::nullopt;
    const auto rest = r.rest();
    reply.body.assign(rest.begin(), rest.end());
    return reply;
}

// The fixed part is 39 bytes, so 512 bytes of data-in make a body of 551, while an OsError outcome
// stays at 39.
std::vector<std::uint8_t> encodeOutcome(const ScsiOutcome& outcome, std::span<const std::uint8_t> dataIn) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(outcome.category));
    w.u8(outcome.scsiStatus);
    w.u32(outcome.osError);
    w.u8(outcome.senseLength);
    w.bytes(outcome.sense);
    if (outcome.category != ResultCategory::OsError) w.bytes(dataIn);
    return w.take();
}

std::optional<ScsiOutcome> decodeOutcome(std::span<const std::uint8_t> body, std::span<std::uint8_t> dataIn) {
    if (body.size() < kOutcomeSize) return std::nullopt;
    Reader r(body);
    ScsiOutcome out{};
    std::uint8_t category = 0;
    if (!r.u8(category) || category > static_cast<std::uint8_t>(ResultCategory::OsError)) return std::nullopt;
    out.category = static_cast<ResultCategory>(category);
    if (!r.u8(out.scsiStatus) || !r.u32(out.osError) || !r.u8(out.senseLength) || !r.bytes(out.sense))
        return std::nullopt;
    // The sense field holds 32 bytes; a larger count would send a caller that trusts senseLength
    // past its end.
    if (out.senseLength > out.sense.size()) return std::nullopt;
    // A call the system refused never reached the device: no data, and the
    // caller's buffer keeps what it held.
    const std::size_t expected = out.category == ResultCategory::OsError ? 0 : dataIn.size();
    // The sizes must match before anything is copied, so a refused body leaves dataIn untouched.
    // For a 512-byte dataIn, 551 bytes pass and 550 do not.
    if (r.left() != expected) return std::nullopt;
    if (!r.bytes(dataIn.first(expected))) return std::nullopt;
    return out;
}

namespace {

// 0 at end of file before any byte, 1 when all bytes came, -1 on error or a cut-off stream.
int readAll(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        // A signal interrupted the call before it read anything; done still marks the right place
        // to go on.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // End of file after 2 of the 4 prefix bytes is a broken frame, not a clean end.
        if (n == 0) return done == 0 ? 0 : -1;
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

}  // namespace

// Eof means the stream ended between frames. After Oversized the announced payload is still
// unread, so the next bytes on the descriptor are not a frame start.
FrameStatus readFrame(int fd, std::vector<std::uint8_t>& payload) {
    std::array<std::uint8_t, 4> prefix{};
    const int head = readAll(fd, prefix.data(), prefix.size());
    if (head == 0) return FrameStatus::Eof;
    if (head < 0) return FrameStatus::IoError;
    const std::uint32_t length = get_be32(prefix, 0);
    // Checked before the buffer is sized, so a prefix cannot ask for more than kMaxFrame bytes of
    // memory. A zero length is reported as Oversized too.
    if (length == 0 || length > kMaxFrame) return FrameStatus::Oversized;
    payload.assign(length, 0);
    // End of file here is an IoError, because the prefix promised more bytes.
    return readAll(fd, payload.data(), length) == 1 ? FrameStatus::Ok : FrameStatus::IoError;
}

bool writeFrame(int fd, std::span<const std::uint8_t> payload) {
    if (payload.empty() || payload.size() > kMaxFrame) return false;
    // Prefix and payload share one buffer, so the loop below handles a short write in either the
    // same way. ReadConfig goes out as 00 00 00 01 0B.
    std::vector<std::uint8_t> frame(4 + payload.size());
    put_be32(frame, 0, static_cast<std::uint32_t>(payload.size()));
    std::memcpy(frame.data() + 4, payload.data(), payload.size());
    std::size_t done = 0;
    bool ok = true;
    bool socket = true;
    while (done < frame.size()) {
        // A socket end is written without SIGPIPE; a plain pipe falls back to write().
        ssize_t n = socket ? ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL) : -1;
        // This shows up on the first send, with done still 0, so the retry with write() loses and
        // repeats nothing.
        if (socket && n < 0 && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket) n = ::write(fd, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 also ends the loop, which would otherwise spin without progress.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Frames may carry a handshake response or a security block.
    secureWipe(frame);
    return ok;
}

}  // namespace qv::helperproto
