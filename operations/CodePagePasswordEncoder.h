#pragma once
#include <string>
#include <string_view>

#include "operations/DriveServices.h"

namespace qv {

// Typed text converted into the configured code page, as passwords are stored.
class CodePagePasswordEncoder final : public PasswordEncoder {
public:
    explicit CodePagePasswordEncoder(std::string codePage) : codePage_(std::move(codePage)) {}
    std::optional<std::string> toStoredForm(std::string_view utf8) const override;

private:
    std::string codePage_;
};

}  // namespace qv
