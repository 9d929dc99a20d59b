#pragma once
// The program keeps file names as UTF-8 strings; the file system library
// takes them as paths. These convert without the locale's narrow encoding.
#include <filesystem>
#include <string>

namespace qv {

inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qv
