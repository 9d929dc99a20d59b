#include "cli/JsonOutcome.h"

#include "cli/ExitCodes.h"
#include "cli/JsonText.h"

namespace qv::cli {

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

std::string finishJsonDocument(std::string_view document, int exitCode, std::string_view message) {
    std::string object(document);
    while (!object.empty() && (object.back() == '\n' || object.back() == ' ')) object.pop_back();
    if (object.empty() || object.front() != '{' || object.back() != '}') object = "{}";
    if (exitCode != kExitDone) {
        const std::string error = JsonObject()
                                      .raw("code", std::to_string(exitCode))
                                      .text("kind", errorKind(exitCode))
                                      .text("message", message)
                                      .str();
        object.pop_back();
        object += (object == "{" ? "" : ",") + jsonString("error") + ":" + error + "}";
    }
    return object + "\n";
}

std::string LastLineKeeper::lastLine() const { return last_; }

void LastLineKeeper::keep(char c) {
    if (c == '\n' || c == '\r') {
        const std::string onDrive = title_ + " - ";  // a question naming the drive: "CAPTION - LABEL, N MB: "
        const std::size_t driveEnd = line_.starts_with(onDrive) ? line_.find(" MB: ", onDrive.size()) : line_.npos;
        if (driveEnd != line_.npos) {
            last_ = line_.substr(driveEnd + 5);
        } else {
            for (const std::string& prefix : {std::string("quenvault-cli: "), title_ + ": "}) {
                if (line_.starts_with(prefix)) {
                    last_ = line_.substr(prefix.size());
                    break;
                }
            }
        }
        line_.clear();
    } else if (line_.size() < 4096) {
        line_ += c;
    }
}

LastLineKeeper::int_type LastLineKeeper::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    keep(traits_type::to_char_type(c));
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize LastLineKeeper::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) keep(s[i]);
    return target_->sputn(s, n);
}

}  // namespace qv::cli
