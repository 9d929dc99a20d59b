#pragma once
// FileSystem on Windows. The work root is the user's templates folder
// (CSIDL_TEMPLATES, not created when missing). When the shell gives none, the
// fallback is the user's own local application data folder + "\Parvelin",
// never a shared folder on the system drive: the copy folder receives a
// program that is started elevated, and a folder other users can write to
// would let them put their own program there. Files are replaced through a
// temporary file and a rename, so a link in a work folder is never written
// through; emptying a folder deletes files (read-only ones too) and links
// themselves, never what a link points to.
#include <string>

#include "platform/Files.h"

namespace qv::win {

class WindowsFileSystem final : public FileSystem {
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

}  // namespace qv::win
