#pragma once
// The desktop's file manager on Linux: the folder goes to xdg-open, or to
// `gio open` where xdg-open is missing, started without a shell.
#include <string>
#include <vector>

#include "platform/FolderOpener.h"

namespace qv::linuxblk {

class DesktopFolderOpener final : public FolderOpener {
public:
    bool openFolder(const std::string& path) override;

    // The argument vectors tried in order for path (the program first,
    // looked up on PATH); empty for a path that is not absolute.
    static std::vector<std::vector<std::string>> commandsFor(const std::string& path);
};

}  // namespace qv::linuxblk
