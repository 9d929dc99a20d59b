#pragma once
// The language of the system's texts on the command line: the user's
// preference (shared with the desktop program), read from the language files
// the program carries, and the switch of the language command.
#include <string>

#include "lang/LanguageTable.h"
#include "platform/Files.h"
#ifdef _WIN32
#include "platform/windows/WindowsSettings.h"
#else
#include "platform/linux/LinuxSettings.h"
#endif

namespace qv::cli {

// Serves the carried language files under the folder kEmbeddedFolder; every
// other file operation fails.
class EmbeddedLanguageFiles final : public FileSystem {
public:
    static constexpr const char* kEmbeddedFolder = "carried";
    std::string userWorkRoot() override { return {}; }
    std::string fallbackWorkRoot() override { return {}; }
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes) override;
    bool exists(const std::string& path) override { return readFile(path, SIZE_MAX).has_value(); }
    bool writeFile(const std::string&, std::span<const std::uint8_t>) override { return false; }
    bool copyFile(const std::string&, const std::string&, CopyAccess) override { return false; }
    bool createFolders(const std::string&) override { return false; }
    void emptyFolder(const std::string&) override {}
};

#ifdef _WIN32
using SystemSettings = win::WindowsSettings;
#else
using SystemSettings = LinuxSettings;
#endif

struct CliLanguage {
    CliLanguage();  // loads the preferred language over the built-in English texts

    SystemSettings settings;
    EmbeddedLanguageFiles files;
    LanguageTable table;
    std::string code;      // one of the four codes
    std::string codePage;  // of the passwords' stored form
};

}  // namespace qv::cli
