// Setting or changing the password: what is typed is checked against the
// drive's rules (printable ASCII, at most 21 characters) as soon as it is read.
#include <iostream>

#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "cli/PasswordSupply.h"
#include "cli/Termination.h"
#include "operations/Login.h"
#include "operations/Password.h"
#include "util/Secret.h"

namespace qv::cli {

namespace {

// A view, not a copy: no further buffer holds the password, and the text must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<SecretLine> firstLine(CliRun& run, const std::optional<std::string>& file, const std::string& prompt) {
    std::string error;
    std::string warning;
    std::optional<PasswordSupply> supply = PasswordSupply::open(file, prompt, error, &warning);
    if (!warning.empty()) run.err << "quenvault-cli: warning: " << warning << '\n';
    if (!supply) {
        run.err << "quenvault-cli: " << error << '\n';
        return std::nullopt;
    }
    std::optional<SecretLine> line = supply->next();
    if (!line) run.err << "quenvault-cli: " << PasswordSupply::emptyText(file) << '\n';
    return line;
}

// A typed password the drive cannot take is told at once, before anything else is asked.
bool storable(CliRun& run, const SecretLine& line) {
    const EntryProblem problem = typedPasswordProblem(line.text());
    if (problem == EntryProblem::None) return true;
    // The exit code is dropped here: changePassword returns kExitUsage itself for a refused line.
    tellFailure(run, DriveFailure::refused(problem));
    return false;
}

// An empty typed line counts as an answer and gives an empty hint; end of input gives nullopt,
// which ends the command before anything is saved.
std::optional<std::string> hintText(CliRun& run) {
    if (run.options.hint) return run.options.hint;
    if (!hasTerminal()) {
        run.err << "quenvault-cli: give the password hint with --hint TEXT\n";
        return std::nullopt;
    }
    run.err << "Password hint: " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

}  // namespace

// Each answer is settled before the next is asked for, and the password is saved only through
// save(), so every return above that call leaves the old one in place.
int changePassword(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    if (run.shown.state == StatusState::NeedsSetup) {
        return tellFailure(run, DriveFailure::of(Failure::NeedsSetup));
    }
    // Not null here: selectDrive returns kExitDone only while a drive is selected.
    DriveRecord& drive = *selectedDrive(run);
    if (!hasProtectedArea(drive)) return tellFailure(run, DriveFailure::of(Failure::NoProtectedArea));
    // Length 0 means no password yet: the current one is then not asked for, and setPassword runs
    // instead of qv::changePassword.
    const bool changing = drive.security.passwordLength != 0;

    std::optional<SecretLine> old;
    if (changing) {
        old = firstLine(run, run.options.passwordFile, "Current password: ");
        if (!old) return kExitUsage;
    }
    const std::optional<SecretLine> fresh = firstLine(run, run.options.newPasswordFile, "New password: ");
    if (!fresh || !storable(run, *fresh)) return kExitUsage;
    std::optional<SecretLine> again;
    if (!run.options.newPasswordFile) {  // a file gives it once
        again = firstLine(run, std::nullopt, "Confirm new password: ");
        if (!again) return kExitUsage;
    }
    // With a file, fresh is compared with itself and passes. The view points into again or fresh,
    // so both must outlive it.
    const std::string_view confirmation = again ? again->text() : fresh->text();
    // Told at once, before the hint is asked for.
    if (!constantTimeEqual(asBytes(fresh->text()), asBytes(confirmation))) {
        return tellFailure(run, DriveFailure::refused(EntryProblem::ConfirmationDiffers));
    }
    const std::optional<std::string> hint = hintText(run);
    if (!hint) return kExitUsage;

    PasswordEntry entry{old ? old->text() : std::string_view{}, fresh->text(), confirmation, *hint, false};
    // Runs once or twice. It captures entry by reference, so the second call sees cutLongHint;
    // DeferTermination ends with each call and does not span the question between them.
    const auto save = [&] {
        const DeferTermination writing;  // the password block and the area table are written
        return changing ? qv::changePassword(run.services, drive, entry) : setPassword(run.services, drive, entry);
    };
    Outcome<PasswordSaved> saved = save();
    if (saved.failedWith(Failure::EntryRefused) && saved.failure().entry == EntryProblem::HintTooLong) {
        const std::string question = "The hint is longer than " + std::to_string(kMaxTypedCharacters) +
                                     " characters; keep only its first " + std::to_string(kMaxTypedCharacters) + "?";
        if (run.prompter.ask(question, "quenvault-cli", Buttons::OkCancel) != Answer::Ok) {
            return tellFailure(run, DriveFailure::of(Failure::Cancelled));
        }
        entry.cutLongHint = true;
        saved = save();
    }
    if (!saved) return tellFailure(run, saved.failure());
    run.messages << (changing ? "Password changed." : "Password set.") << '\n';
    // run.shown dates from before the save, so the status is read again.
    printFreshStatus(run);
    // The password is saved either way; the exit code tells whether the drive also opened with it.
    if (saved->opened) return kExitDone;
    run.err << "quenvault-cli: the new password is saved, but the drive did not open the Protected Area with it\n";
    return kExitDeviceError;
}

}  // namespace qv::cli
