#include "cli/ProgressOutput.h"

#include <algorithm>

namespace qv::cli {

namespace {

constexpr int kBarCells = 30;

int percentOf(int width) { return std::clamp(width, 0, kProgressComplete) * 100 / kProgressComplete; }

class ProgressDialogView final : public DialogView {
public:
    explicit ProgressDialogView(ProgressLine& line) : line_(line) {}
    void setCaption(std::string_view control, const std::string& text) override {
        if (control == "LabelFormating") heading_ = text;
    }
    void setPosition(std::string_view, int, int) override {}
    void setWidth(std::string_view control, int pixels) override {
        if (control == "IMGFR" && pixels > 0) line_.show(heading_, pixels);
    }
    void placeBesideOwner(int, int) override {}
    void processEvents() override {}

private:
    ProgressLine& line_;
    std::string heading_;
};

}  // namespace

void ProgressLine::show(const std::string& heading, int width) {
    if (width == lastWidth_) return;
    lastWidth_ = width;
    const int percent = percentOf(width);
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
    lastWidth_ = -1;
}

std::unique_ptr<DialogView> ProgressDialogHost::createDialogView(std::string_view) {
    return std::make_unique<ProgressDialogView>(line_);
}

ModalResult ProgressDialogHost::showModal(ProgressDialog& dialog) {
    const ModalResult result = runModalLoop(dialog, clock_);
    line_.end();
    return result;
}

}  // namespace qv::cli
