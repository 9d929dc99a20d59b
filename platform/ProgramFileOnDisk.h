#pragma once
// A file on disk for the setup and format runs to place on a Free Area (the
// desktop program, the drive configuration), read through the system's own
// calls: linux/ProgramFileOnDisk.cpp, windows/ProgramFileOnDisk.cpp (UTF-16
// paths, opened shared so that a running program can read its own file).
#include <string>

#include "platform/ProgramFileSource.h"

namespace qv {

class ProgramFileOnDisk final : public ProgramFileSource {
public:
    // path in UTF-8; an empty path names no file (query and open fail).
    explicit ProgramFileOnDisk(std::string path) : path_(std::move(path)) {}
    std::optional<ProgramFileInfo> query() override;
    std::unique_ptr<ProgramFileReader> open() override;

private:
    std::string path_;
};

}  // namespace qv
