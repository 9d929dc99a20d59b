#pragma once
// Picture roles the window logic asks for; the front end maps each to artwork.
#include <cstdint>
#include <string_view>

namespace qv {

enum class Picture : std::uint8_t {
    ButtonNormal,      // 115 x 30, ImageBTNG
    ButtonHover,       // 115 x 30, ImageBTNR
    WideButtonNormal,  // 171 x 30, ImageBTNLG
    WideButtonHover,   // 171 x 30, ImageBTNLR
};

// The role's name, as the front ends' artwork is named.
constexpr std::string_view pictureName(Picture picture) {
    switch (picture) {
        case Picture::ButtonNormal: return "button_normal";
        case Picture::ButtonHover: return "button_hover";
        case Picture::WideButtonNormal: return "button_wide_normal";
        case Picture::WideButtonHover: return "button_wide_hover";
    }
    return {};
}

}  // namespace qv
