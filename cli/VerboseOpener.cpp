/*
 * Wraps another opener so that the handles it yields report their commands to a log stream. An
 * open goes to the inner opener first; logged then either notes the failure or puts a
 * VerboseHandle around the result. From there execute passes each request on, and commandLine
 * builds the line with its ending from resultWord. The inner opener and the stream are held by
 * reference, so both must outlive their users.
 */
#include "cli/VerboseOpener.h"

#include <cstdio>

#include "cli/TerminalText.h"
#include "platform/ForwardingHandle.h"

namespace qv::cli {

namespace {

constexpr std::size_t kShownCdbBytes = 4;  // the rest carries addresses and signatures

std::string resultWord(const ScsiOutcome& outcome) {
    char text[64];
    switch (outcome.category) {
        case ResultCategory::Good: return "good";
        case ResultCategory::Status: std::snprintf(text, sizeof text, "status 0x%02x", outcome.scsiStatus); return text;
        case ResultCategory::CheckCondition:
            // In fixed-format sense data the key is the low half of byte 2, and the additional
            // code and its qualifier are bytes 12 and 13, so 14 bytes are needed. Key 5 with 0x20
            // and 0x00 prints as 5/20/00.
            if (outcome.senseLength >= 14) {
                std::snprintf(text, sizeof text, "check condition (sense %x/%02x/%02x)", outcome.sense[2] & 0x0F,
                              outcome.sense[12], outcome.sense[13]);
                return text;
            }
            return "check condition";
        case ResultCategory::Transport: return "failed by the host adapter or driver";
        case ResultCategory::OsError: break;
    }
    std::snprintf(text, sizeof text, "system error %u", outcome.osError);
    return text;
}

class VerboseHandle final : public ForwardingHandle {
public:
    VerboseHandle(std::unique_ptr<DeviceHandle> inner, std::string name, std::ostream& log)
        : ForwardingHandle(std::move(inner)), name_(std::move(name)), log_(log) {}
    ScsiOutcome execute(const ScsiRequest& request) override {
        // The line can only be written afterwards, since it includes the outcome, which goes back
        // to the caller unchanged.
        const ScsiOutcome outcome = inner().execute(request);
        log_ << "quenvault-cli: " << commandLine(name_, request, outcome) << '\n' << std::flush;
        return outcome;
    }

private:
    std::string name_;
    std::ostream& log_;
};

}  // namespace

std::string commandLine(std::string_view name, const ScsiRequest& request, const ScsiOutcome& outcome) {
    std::string line = terminalSafe(std::string(name)) + ":";
    for (std::size_t i = 0; i < request.cdb.size() && i < kShownCdbBytes; ++i) {
        // A space, two hex digits and the terminating zero fill this exactly.
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", request.cdb[i]);
        line += byte;
    }
    if (request.direction != DataDirection::None) {
        // This is the size of the request's buffer, not a count of the bytes that were actually
        // transferred.
        line += ", " + std::to_string(request.data.size()) + " bytes " +
                (request.direction == DataDirection::FromDevice ? "in" : "out");
    }
    return line + ": " + resultWord(outcome);
}

std::unique_ptr<DeviceHandle> VerboseOpener::logged(std::unique_ptr<DeviceHandle> handle, std::string_view name) {
    // A failed open stays null for the caller, so no VerboseHandle is ever built around nothing.
    if (!handle) {
        log_ << "quenvault-cli: " << terminalSafe(std::string(name)) << ": did not open\n" << std::flush;
        return nullptr;
    }
    // The name is copied because the handle can outlive the text that the view points to.
    return std::make_unique<VerboseHandle>(std::move(handle), std::string(name), log_);
}

std::unique_ptr<DeviceHandle> VerboseOpener::openVolume(std::string_view driveName, OpenMode mode) {
    return logged(inner_.openVolume(driveName, mode), driveName);
}

std::unique_ptr<DeviceHandle> VerboseOpener::openDevicePath(std::string_view interfacePath) {
    return logged(inner_.openDevicePath(interfacePath), interfacePath);
}

}  // namespace qv::cli
