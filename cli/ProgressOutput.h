#pragma once
// The setup and format dialogs on a terminal: their heading and progress
// become a progress bar when standard output is a terminal, and one line per
// step otherwise. The job runs as the window would run it: the
// dialog's one-shot timer starts it.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/Clock.h"
#include "setup/ProgressDialog.h"

namespace qv::cli {

// Shared by the dialogs and the message boxes, so that a message never lands
// on the end of an unfinished bar.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    // done of total steps of the job, shown as a percentage.
    void show(const std::string& heading, std::uint32_t done, std::uint32_t total);
    void end();  // finishes an open bar line

private:
    std::ostream& out_;
    bool terminal_;
    bool open_ = false;
    std::uint32_t lastDone_ = 0;
    std::uint32_t lastTotal_ = 0;
};

class ProgressDialogHost final : public DialogHost {
public:
    ProgressDialogHost(ProgressLine& line, Clock& clock) : line_(line), clock_(clock) {}
    std::unique_ptr<DialogView> createDialogView(std::string_view formName) override;
    ModalResult showModal(ProgressDialog& dialog) override;

private:
    ProgressLine& line_;
    Clock& clock_;
};

}  // namespace qv::cli
