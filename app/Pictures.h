#pragma once
// Picture roles the window logic asks for; the front end maps each to artwork.
#include <string_view>

namespace qv::picture {

inline constexpr std::string_view ButtonNormal = "button_normal";            // 115 x 30, ImageBTNG
inline constexpr std::string_view ButtonHover = "button_hover";              // 115 x 30, ImageBTNR
inline constexpr std::string_view WideButtonNormal = "button_wide_normal";   // 171 x 30, ImageBTNLG
inline constexpr std::string_view WideButtonHover = "button_wide_hover";     // 171 x 30, ImageBTNLR

}  // namespace qv::picture
