#pragma once
// FileSystem on Linux: the work root is $XDG_DATA_HOME/quenvault (or
// ~/.local/share/quenvault); files are replaced through a temporary file and
// a rename, so a symbolic link in a work folder is never written through.
#include <string>

#include "platform/Files.h"

namespace qv {

class LinuxFileSystem final : public FileSystem {
public:
    std::string userWorkRoot() override;
    std::string fallbackWorkRoot() override;
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes) override;
    bool exists(const std::string& path) override;
    bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) override;
    bool copyFile(const std::string& from, const std::string& to, CopyAccess access) override;
    bool createFolders(const std::string& path) override;
    void emptyFolder(const std::string& path) override;
};

// The per-user data folder by the XDG rules: $XDG_DATA_HOME when absolute,
// else <home>/.local/share; empty when there is no home either.
std::string linuxUserDataFolder();
// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else
// <home>/.config; empty when there is no home either.
std::string linuxUserConfigFolder();

}  // namespace qv
