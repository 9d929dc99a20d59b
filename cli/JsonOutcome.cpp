/*
 * Completes the JSON output of a run and captures the message its error member carries.
 * LastLineKeeper sits between a stream and its target, forwarding the characters while it
 * remembers the last prefixed line. finishJsonDocument then takes the command's output, the exit
 * code and a message, and splices in an error object, with drive details from addFailureDetail
 * when a failure is given.
 */
#include "cli/JsonOutcome.h"

#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "cli/JsonText.h"

namespace qv::cli {

// These words are output that scripts may compare, so changing one changes the interface. Unknown
// codes give "failed".
std::string errorKind(int exitCode) {
    switch (exitCode) {
        case kExitDone: return "none";
        case kExitDeviceError: return "device_error";
        case kExitUsage: return "usage";
        case kExitNoDrive: return "no_drive";
        case kExitWrongPassword: return "wrong_password";
        case kExitAttemptsExhausted: return "attempts_exhausted";
        case kExitDriveInUse: return "drive_in_use";
        case kExitCancelled: return "cancelled";
        case kExitInterrupted: return "interrupted";
        case kExitOutput: return "output";
        case kExitConfiguration: return "configuration";
        default: break;
    }
    return "failed";
}

namespace {

// The members a device error adds: "step", "area", "command", "answer" and
// the answer's parts ("scsi_status", "sense", "system_error").
void addFailureDetail(JsonObject& error, const DriveFailure& failure) {
    // Other kinds carry no command or step worth reporting; code, kind and message suffice for
    // them.
    if (failure.kind != Failure::DeviceError && failure.kind != Failure::DriveGone) return;
    if (!failure.step.empty()) error.text("step", failure.step);
    if (failure.written != WrittenPart::None) error.text("area", writtenPartName(failure.written));
    if (!failure.fault) {
        // A drive that went away is excluded: without a fault, nothing shows that its data was
        // read back.
        if (failure.written != WrittenPart::None && failure.kind == Failure::DeviceError) {
            error.text("answer", kNotReadBack);
        }
        return;
    }
    const DeviceFault& fault = *failure.fault;
    error.text("command", commandCode(fault));
    // The answer is the readable sentence; the members below repeat its values as decimal JSON
    // numbers, so a script need not parse the text.
    error.text("answer", answerText(fault));
    switch (fault.category) {
        case ResultCategory::Status: error.raw("scsi_status", std::to_string(fault.scsiStatus)); break;
        case ResultCategory::CheckCondition:
            error.raw("scsi_status", std::to_string(fault.scsiStatus));
            error.raw("sense", JsonObject()
                                   .raw("key", std::to_string(fault.senseKey))
                                   .raw("asc", std::to_string(fault.asc))
                                   .raw("ascq", std::to_string(fault.ascq))
                                   .str());
            break;
        case ResultCategory::OsError: error.raw("system_error", std::to_string(fault.osError)); break;
        case ResultCategory::Good:
        case ResultCategory::Transport: break;
    }
}

}  // namespace

std::string finishJsonDocument(std::string_view document, int exitCode, std::string_view message,
                               const DriveFailure* failure) {
    std::string object(document);
    while (!object.empty() && (object.back() == '\n' || object.back() == ' ')) object.pop_back();
    // Only the outer braces are checked, not the syntax between them. Empty output or anything
    // else becomes an empty object, so the splice below has a closing brace to remove.
    if (object.empty() || object.front() != '{' || object.back() != '}') object = "{}";
    if (exitCode != kExitDone) {
        JsonObject fields;
        fields.raw("code", std::to_string(exitCode)).text("kind", errorKind(exitCode)).text("message", message);
        if (failure != nullptr) addFailureDetail(fields, *failure);
        const std::string error = fields.str();
        // The closing brace makes room for the new member: {"a":1} becomes {"a":1,"error":{...}},
        // while {} is left as a lone { and gets no comma.
        object.pop_back();
        object += (object == "{" ? "" : ",") + jsonString("error") + ":" + error + "}";
    }
    return object + "\n";
}

std::string LastLineKeeper::lastLine() const { return last_; }

// A line is judged only when its end arrives, so unfinished text never reaches lastLine. For
// "\r\n" the second character ends an empty line, which matches no prefix and leaves the kept
// message alone.
void LastLineKeeper::keep(char c) {
    if (c == '\n' || c == '\r') {
        const std::string onDrive = title_ + " - ";  // a question naming the drive: "CAPTION - LABEL, N MB: "
        const std::size_t driveEnd = line_.starts_with(onDrive) ? line_.find(" MB: ", onDrive.size()) : line_.npos;
        if (driveEnd != line_.npos) {
            // The 5 is the length of " MB: ". With title "T", the line "T - DISK, 64 MB: Go on?"
            // keeps "Go on?".
            last_ = line_.substr(driveEnd + 5);
        } else {
            for (const std::string& prefix : {std::string("quenvault-cli: "), title_ + ": "}) {
                if (line_.starts_with(prefix)) {
                    last_ = line_.substr(prefix.size());
                    break;
                }
            }
        }
        // The cap bounds memory on endless lines; the excess is missing from the kept message but
        // still reaches the target.
        line_.clear();
    } else if (line_.size() < 4096) {
        line_ += c;
    }
}

// No put area is set up, so single characters arrive here one by one. An eof argument carries no
// character and is answered with success.
LastLineKeeper::int_type LastLineKeeper::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    keep(traits_type::to_char_type(c));
    return target_->sputc(traits_type::to_char_type(c));
}

// Returning the target's count lets the stream notice a short write.
std::streamsize LastLineKeeper::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) keep(s[i]);
    return target_->sputn(s, n);
}

}  // namespace qv::cli
