#pragma once
// The progress of a setup or a format on a terminal: a progress bar when
// standard output is a terminal, and one line per step otherwise.
#include <cstdint>
#include <ostream>
#include <string>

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

}  // namespace qv::cli
