// Setting or changing the password through the Change Password page. The
// typed text goes through the page's own character filter, one character at
// a time, so its rules (printable ASCII, at most 21 characters) hold here too.
#include <iostream>

#include "app/WindowTexts.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/PasswordSupply.h"
#include "cli/Termination.h"
#include "util/Secret.h"

namespace qv::cli {

namespace {

constexpr Control kOld = Control::Edit3OldPassword;
constexpr Control kNew = Control::Edit3NewPassword;
constexpr Control kConfirm = Control::Edit3ConfirmPassword;
constexpr Control kHint = Control::Edit3Hint;

// Types text into a password field key by key; false when the page refused a key.
bool typeInto(CliRun& run, Control field, const std::string& text) {
    ChangePasswordPage& page = run.main.passwordPage();
    std::string typed;
    typed.reserve(text.size());  // no reallocation leaves a copy behind
    bool accepted = true;
    for (const char c : text) {
        const auto key = static_cast<char16_t>(static_cast<unsigned char>(c));
        const bool takes = field == kOld   ? page.Edit3OldPasswordKeyPress(key)
                           : field == kNew ? page.Edit3NewPasswordKeyPress(key)
                                           : page.Edit3ConfirmPasswordKeyPress(key);
        if (!takes) {
            accepted = false;
            break;
        }
        typed.push_back(c);
        run.view.setCaption(field, typed);
    }
    secureWipe(typed);
    return accepted;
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

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The new password and its confirmation (the same text when read from a file).
bool typeNewPassword(CliRun& run) {
    const std::optional<SecretLine> fresh = firstLine(run, run.options.newPasswordFile, "New password: ");
    if (!fresh || !typeInto(run, kNew, fresh->text())) return false;
    run.main.passwordPage().Edit3NewPasswordExit();
    if (run.options.newPasswordFile) return typeInto(run, kConfirm, fresh->text());
    const std::optional<SecretLine> again = firstLine(run, std::nullopt, "Confirm new password: ");
    if (!again) return false;
    // Told at once, before the hint is asked for.
    if (!constantTimeEqual(asBytes(fresh->text()), asBytes(again->text()))) {
        const TextTable& texts = run.main.services().texts;
        run.err << windowCaption(texts) << ": " << texts.text(msg::KLVUI0L) << '\n';
        return false;
    }
    return typeInto(run, kConfirm, again->text());
}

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

int changePassword(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    // The selection's Status page told that the areas disagree with the table (KLVS51): only setup applies.
    if (run.main.shownStatus().state == StatusState::NeedsSetup) return kExitUsage;
    const DriveRecord& drive = *run.main.selectedDrive();
    if (drive.areaMap.type3.size == 0 || drive.device.SecuredDriveName.empty()) {
        run.err << "quenvault-cli: this drive has no Protected Area; divide it with \"setup\" first\n";
        return kExitUsage;
    }
    ChangePasswordPage& page = run.main.passwordPage();
    if (const PageEntry entry = page.LabelChangePasswordClick(); entry != PageEntry::Shown) {
        if (entry == PageEntry::NeedsSetup) return kExitUsage;
        return entry == PageEntry::AttemptsExhausted ? kExitAttemptsExhausted : kExitDeviceError;
    }
    if (page.changeMode()) {
        const std::optional<SecretLine> old = firstLine(run, run.options.passwordFile, "Current password: ");
        if (!old || !typeInto(run, kOld, old->text())) return kExitUsage;
        page.Edit3OldPasswordExit();
    }
    if (!typeNewPassword(run)) return kExitUsage;
    page.Edit3ConfirmPasswordExit();
    const std::optional<std::string> hint = hintText(run);
    if (!hint) return kExitUsage;
    run.view.setCaption(kHint, *hint);
    page.Edit3OldPasswordKeyUp(Key::Other);
    page.Edit3HintKeyUp(Key::Other);

    if (!run.view.isEnabled(Control::LabelSetPassword)) {  // the page keeps Save off until every field is filled
        for (Control field : {kOld, kNew, kConfirm}) run.view.setCaption(field, "");
        run.err << "quenvault-cli: neither the new password nor the hint may be empty\n";
        return kExitUsage;
    }
    PasswordOutcome outcome{};
    {
        const DeferTermination writing;  // the password block and the area table are written
        outcome = page.LabelSetPasswordClick();
    }
    for (Control field : {kOld, kNew, kConfirm}) run.view.setCaption(field, "");
    // A saved password is followed by the drive's state, also when the drive did not open the area.
    if (outcome == PasswordOutcome::Changed || outcome == PasswordOutcome::ChangedNotOpened) printStatus(run);
    return exitCodeFor(outcome);
}

}  // namespace qv::cli
