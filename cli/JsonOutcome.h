#pragma once
// The one JSON object a run with --json prints: the command's own fields, and
// on every path that does not end in success an "error" member beside them:
//   {"error":{"code":N,"kind":"...","message":"..."}}
// and for a device error what failed: the step, the part a setup or format
// was writing, the command and what the drive or the system answered.
// (docs/cli.md documents the kinds.)
#include <streambuf>
#include <string>
#include <string_view>

#include "operations/DriveFailure.h"

namespace qv::cli {

// The word for an exit code: "device_error", "usage", "no_drive", "wrong_password", "attempts_exhausted",
// "drive_in_use", "cancelled", "output", "configuration".
std::string errorKind(int exitCode);

// document: what the command printed (one object, or nothing); the result is
// exactly one object, with the error member added when exitCode is not 0.
// failure: the failure the run told, when it was a device error or the drive going away.
std::string finishJsonDocument(std::string_view document, int exitCode, std::string_view message,
                               const DriveFailure* failure = nullptr);

// Passes everything on to target and keeps the last message line, one that
// starts with the program's prefix ("quenvault-cli: ", "CAPTION: ", or "CAPTION - LABEL, N MB: " for a question naming
// a drive), without it: the message an error object carries. Lines without a prefix (progress, usage text) are passed
// on only.
class LastLineKeeper final : public std::streambuf {
public:
    LastLineKeeper(std::streambuf* target, std::string title) : target_(target), title_(std::move(title)) {}
    std::string lastLine() const;
    // The title message lines start with ("CAPTION" above).
    void setTitle(std::string title) { title_ = std::move(title); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return target_->pubsync(); }

private:
    void keep(char c);
    std::streambuf* target_;
    std::string title_;
    std::string line_;
    std::string last_;
};

}  // namespace qv::cli
