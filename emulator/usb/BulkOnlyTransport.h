#pragma once
// The Bulk-Only transport of a USB mass-storage device: the command, data and
// status stages over the bulk-in and bulk-out endpoints, with the residue and
// the phase error of every case where the host and the command disagree on
// the data stage, and the reset recovery after an invalid command wrapper.
//
// The command itself goes to the CommandTarget with a buffer of the host's
// transfer length and direction, exactly as a pass-through would send it:
// the target answers how many bytes it moved and whether the transfer
// contradicts the command block (then the status is a phase error).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/usb/CommandBlockWrapper.h"
#include "emulator/usb/CommandTarget.h"

namespace qv::emu::usb {

// The largest data stage the device buffers; a longer one is a phase error.
inline constexpr std::size_t kMaxDataStage = 4u << 20;

enum class BulkStatus : std::uint8_t {
    Done,
    Stall,   // the endpoint is halted
    Unplug,  // the drive vanished: the device leaves the bus without an answer
};

struct BulkInReply {
    BulkStatus status = BulkStatus::Done;
    std::vector<std::uint8_t> data;  // shorter than asked for: a short packet
};

class BulkOnlyTransport {
public:
    BulkOnlyTransport(CommandTarget& target, std::uint8_t maxLun) : target_(target), maxLun_(maxLun) {}

    // One transfer the host sends on the bulk-out endpoint.
    BulkStatus bulkOut(std::span<const std::uint8_t> data);
    // One transfer the host asks for on the bulk-in endpoint, up to length bytes.
    BulkInReply bulkIn(std::size_t length);

    // Bulk-Only Mass Storage Reset: ready for the next command wrapper. The
    // endpoint halts stay until the host clears them.
    void reset();
    // USB reset: as reset(), and the halts are gone too.
    void busReset();
    void clearHalt(bool in);
    void setHalt(bool in);
    bool halted(bool in) const { return in ? inHalted_ : outHalted_; }

private:
    enum class Stage : std::uint8_t { Command, DataOut, DataIn, Status, ResetNeeded };

    BulkStatus command(std::span<const std::uint8_t> data);
    void execute();  // runs the command of the current wrapper; moves to the data-in or status stage
    void finish(CswStatus status, std::uint32_t residue);

    CommandTarget& target_;
    std::uint8_t maxLun_;
    Stage stage_ = Stage::Command;
    bool inHalted_ = false;
    bool outHalted_ = false;
    bool vanished_ = false;
    CommandBlockWrapper cbw_;
    std::vector<std::uint8_t> buffer_;  // the data stage
    std::size_t moved_ = 0;             // data-in: bytes sent; data-out: bytes received
    std::size_t available_ = 0;         // data-in: bytes the command produced
    std::array<std::uint8_t, kCswBytes> csw_{};
};

}  // namespace qv::emu::usb
