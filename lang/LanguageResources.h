#pragma once
// The four language files the program carries inside itself, byte for byte as
// they are written to the language folder at every start.
#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

// The file of a language code ("0409", "0404", "0804", "0411"); empty for any
// other code.
std::span<const std::uint8_t> languageResource(std::string_view code);

}  // namespace qv
