#pragma once
// The file operations the start-up and the language switch need, over plain
// paths ("/" separated). Every operation reports failure as a result; none
// throws.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

// Who may use a copied file: everyone may read it, its owner may also run it,
// or only its owner may open it at all (a file that holds a key).
enum class CopyAccess : std::uint8_t { Readable, Executable, OwnerOnly };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The per-user folder the program keeps its work files in; empty when the
    // system gives none.
    virtual std::string userWorkRoot() = 0;
    // A folder to use when userWorkRoot() is empty; empty when there is none
    // that is safe to use either.
    virtual std::string fallbackWorkRoot() = 0;

    // The whole file, or nullopt when it is missing, unreadable, not a plain
    // file or larger than maxBytes.
    virtual std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes) = 0;
    virtual bool exists(const std::string& path) = 0;

    // Creates or replaces a plain file; never writes through a symbolic link.
    virtual bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
    // Copies a plain file, replacing the target (never through a symbolic
    // link), with the access asked for; the copy has that access from its
    // creation on, before any byte is in it.
    virtual bool copyFile(const std::string& from, const std::string& to, CopyAccess access) = 0;

    // Creates a folder with any missing parents.
    virtual bool createFolders(const std::string& path) = 0;
    // Deletes every entry directly inside the folder that is not a folder
    // (read-only ones too); subfolders stay. A symbolic link is removed as a
    // link, never followed; a folder that is itself a link is left alone.
    virtual void emptyFolder(const std::string& path) = 0;
};

}  // namespace qv
