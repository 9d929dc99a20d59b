#pragma once
// The program's version as four decimal numbers joined by "." (major, minor,
// release, build), for example "1.0.2.8". On Linux the program file carries no
// version resource; the numbers are the ones the program was built with.
#include <cstdint>
#include <string>

namespace qv {

std::string formatVersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t release, std::uint16_t build);

// The running program's version text.
std::string versionText();

}  // namespace qv
