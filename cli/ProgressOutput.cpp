#include "cli/ProgressOutput.h"

#include <algorithm>

#include "cli/Termination.h"

namespace qv::cli {

namespace {

constexpr int kBarCells = 30;

class ProgressDialogView final : public DialogView {
public:
    explicit ProgressDialogView(ProgressLine& line) : line_(line) {}
    void setHeading(const std::string& text) override { heading_ = text; }
    void setProgress(std::uint32_t done, std::uint32_t total) override {
        if (done > 0) line_.show(heading_, done, total);
    }
    void placeBesideOwner(int, int) override {}
    void processEvents() override {}

private:
    ProgressLine& line_;
    std::string heading_;
};

}  // namespace

void ProgressLine::show(const std::string& heading, std::uint32_t done, std::uint32_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(std::min(done, total) * 100ULL / total);
    if (done == lastDone_ && total == lastTotal_) return;
    lastDone_ = done;
    lastTotal_ = total;
    if (!terminal_) {
        out_ << heading << ' ' << percent << "%\n";
        out_.flush();
        return;
    }
    const int filled = percent * kBarCells / 100;
    out_ << '\r' << heading << " [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kBarCells - filled), ' ') << "] " << percent << '%';
    open_ = true;
    if (percent == 100) end();
    out_.flush();
}

void ProgressLine::end() {
    if (open_) out_ << '\n';
    open_ = false;
    lastDone_ = 0;
    lastTotal_ = 0;
}

std::unique_ptr<DialogView> ProgressDialogHost::createDialogView(std::string_view) {
    return std::make_unique<ProgressDialogView>(line_);
}

ModalResult ProgressDialogHost::showModal(ProgressDialog& dialog) {
    // The dialogs write the drive's areas: a stop request waits for their end.
    const DeferTermination writing;
    const ModalResult result = runModalLoop(dialog, clock_);
    line_.end();
    return result;
}

}  // namespace qv::cli
