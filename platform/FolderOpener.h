#pragma once
// Showing a folder to the user in the desktop's file manager (the desktop's
// default handler for a folder).
#include <string>

namespace qv {

class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    // Starts the handler for path; true when it was started. The path is
    // handed over as one argument, never through a shell.
    virtual bool openFolder(const std::string& path) = 0;
};

}  // namespace qv
