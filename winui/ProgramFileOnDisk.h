#pragma once
// A program file on disk for the setup and format runs to place on a Free
// Area: by default the running desktop program itself. Read through the
// system's own file calls (UTF-16 paths), opened shared so the running
// program can read its own file.
#include <windows.h>

#include <string>

#include "format/ProgramFile.h"

namespace qv::win {

class ProgramFileOnDisk final : public format::ProgramFileSource {
public:
    explicit ProgramFileOnDisk(std::wstring path) : path_(std::move(path)) {}
    std::optional<format::ProgramFileInfo> query() override;
    std::unique_ptr<format::ProgramFileReader> open() override;

private:
    std::wstring path_;
};

// The full path of the running program file; empty when the system does not say.
std::wstring runningProgramPath();

}  // namespace qv::win
