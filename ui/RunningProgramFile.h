#pragma once
// A program file on disk (the Windows desktop program, ProgramLocation.h),
// which the setup run places on every Free Area it formats.
#include <string>

#include "format/ProgramFile.h"

namespace qv::ui {

class RunningProgramFile final : public format::ProgramFileSource {
public:
    explicit RunningProgramFile(std::string path) : path_(std::move(path)) {}
    std::optional<format::ProgramFileInfo> query() override;
    std::unique_ptr<format::ProgramFileReader> open() override;

private:
    std::string path_;
};

}  // namespace qv::ui
