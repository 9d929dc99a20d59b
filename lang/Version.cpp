/*
 * Builds the version text from the QV_VERSION_ numbers of the build; the decimals are not padded,
 * so 10 after 9 makes the text longer.
 */
#include "lang/Version.h"

namespace qv {

std::string formatVersionText(std::uint16_t major, std::uint16_t minor, std::uint16_t release, std::uint16_t build) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
           std::to_string(build);
}

std::string versionText() {
    return formatVersionText(QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_RELEASE, QV_VERSION_BUILD);
}

}  // namespace qv
