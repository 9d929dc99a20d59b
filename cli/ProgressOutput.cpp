/*
 * Draws progress as a bar rewritten in place with a carriage return, or as plain lines off a
 * terminal.
 */
#include "cli/ProgressOutput.h"

#include <algorithm>

namespace qv::cli {

namespace {

constexpr int kBarCells = 30;

}  // namespace

void ProgressLine::show(const std::string& heading, std::uint32_t done, std::uint32_t total) {
    // 1 of 3 gives 33%, hence 9 of 30 cells. 100ULL keeps the product from overflowing 32 bits; a
    // total of 0 counts as finished.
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

}  // namespace qv::cli
