#pragma once
// The model of the drive's controller: takes one command block with its data
// buffer for one logical unit, checks it as the firmware does, and applies it
// to the controller state and the medium. No file or operating-system access:
// the medium comes in through the Medium interface.
#include <cstdint>
#include <span>
#include <string>

#include "emulator/CommandLog.h"
#include "emulator/DriveState.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv::emu {

// Sector storage of the whole medium (absolute sector numbers).
class Medium {
public:
    virtual ~Medium() = default;
    virtual bool read(std::uint64_t sector, std::span<std::uint8_t> out) = 0;
    virtual bool write(std::uint64_t sector, std::span<const std::uint8_t> in) = 0;
};

struct CommandResult {
    ScsiOutcome outcome;
    CommandLogEntry log;
    // Bytes of the data buffer the command moved: the bytes of a reply (the
    // fixed-size vendor replies count the zero fill they send up to the
    // transfer length), or the data a write took. 0 for a refused command.
    std::size_t transferred = 0;
    // Refused because the host's transfer (its direction, or a length shorter
    // than the command block asks for) contradicts the command block. A
    // transport that carries the host's transfer length separately, as USB
    // mass storage does, reports this as a phase error.
    bool phaseMismatch = false;
};

// Sense keys and codes the controller answers with.
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};
inline constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr SenseCode kInvalidField{0x05, 0x24, 0x00};
inline constexpr SenseCode kOutOfRange{0x05, 0x21, 0x00};
inline constexpr SenseCode kParameterError{0x05, 0x26, 0x00};
inline constexpr SenseCode kSequenceError{0x05, 0x2C, 0x00};
inline constexpr SenseCode kMediumNotPresent{0x02, 0x3A, 0x00};
inline constexpr SenseCode kMediumError{0x03, 0x11, 0x00};
inline constexpr SenseCode kNoSense{0x00, 0x00, 0x00};
inline constexpr SenseCode kSavingNotSupported{0x05, 0x39, 0x00};

ScsiOutcome checkCondition(SenseCode code);

// Classifies a command block (without checking it).
Operation classify(std::span<const std::uint8_t> cdb, const Config& config);

class Controller {
public:
    Controller(DriveState& state, Medium& medium, const Config& config)
        : state_(state), medium_(medium), config_(config) {}

    // Applies one command; state_ is updated in place. Injected faults are
    // applied first and also counted here. A refused command leaves its sense
    // with its unit for REQUEST SENSE; any other command but REQUEST SENSE
    // clears it.
    CommandResult execute(Unit unit, const ScsiRequest& request);

private:
    bool injectFault(CommandResult& result);
    ScsiOutcome vendor(const ScsiRequest& request, Operation op);
    ScsiOutcome standard(Unit unit, const ScsiRequest& request, Operation op);
    ScsiOutcome sectorTransfer(const ScsiRequest& request, bool write);
    ScsiOutcome areaTableTransfer(const ScsiRequest& request, bool write, std::uint32_t address, std::uint32_t count);
    ScsiOutcome setAreaLayout(const ScsiRequest& request);
    ScsiOutcome checkedResponse(const ScsiRequest& request, Operation op);
    ScsiOutcome blockTransfer(Unit unit, const ScsiRequest& request, bool write);
    ScsiOutcome requestSense(Unit unit, const ScsiRequest& request);
    ScsiOutcome modeSense(const ScsiRequest& request, bool tenByte);
    ScsiOutcome synchronizeCache(Unit unit, const ScsiRequest& request);
    bool unitReady(Unit unit) const;
    // Sends a reply of the standard command set: at most `allocation` bytes
    // of it (the command block's allocation length). A transfer the other way,
    // or one too short for what the reply sends, is a phase mismatch.
    ScsiOutcome sendReply(const ScsiRequest& request, std::span<const std::uint8_t> bytes, std::size_t allocation);
    // Sends a fixed-size vendor reply, zero-filled up to the transfer length.
    ScsiOutcome sendFilled(const ScsiRequest& request, std::span<const std::uint8_t> bytes);
    // Refuses the command; the reason goes to the command log.
    ScsiOutcome refuse(SenseCode code, const char* why);
    // Refuses a command whose data transfer contradicts its command block.
    ScsiOutcome refusePhase(const char* why);
    bool responseMatches(std::span<const std::uint8_t> response);
    std::uint16_t nextChallenge();
    bool strict() const { return state_.handshakeLevel >= 2; }

    DriveState& state_;
    Medium& medium_;
    const Config& config_;
    std::uint8_t priorAuthStage_ = 0;
    std::string reason_;
    std::size_t transferred_ = 0;
    bool phaseMismatch_ = false;
};

}  // namespace qv::emu
