#pragma once
// An emulated drive's files as the system offers them: positioned reads and
// writes, resizing, a number unique among the files of one file system, an
// advisory whole-file lock that every program sharing the drive takes around
// each command, and the drive session lock a program holds for a whole
// workflow. The two locks are of different kinds and never meet, also within
// one process, so a command sent inside a session does not wait for the
// session (on Linux an open-file-description record lock for each command and
// a BSD flock for the session; on Windows LockFileEx on two separate bytes
// past any data, so neither stands in the way of reads and writes).
// ImageFilePosix.cpp and ImageFileWindows.cpp implement it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::emu {

class ImageFile {
public:
    enum class OpenKind : std::uint8_t {
        Existing,  // read/write; fails when missing
        Create,    // read/write; made when missing, kept otherwise
        Replace,   // read/write; made empty
    };
    // Create and Replace leave the file readable and writable by its owner
    // alone (on Windows the folder's access applies).
    // nullptr when the file cannot be opened; *error then names the path and the reason.
    static std::unique_ptr<ImageFile> open(const std::string& path, OpenKind kind, std::string* error);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Whole transfers only: false unless every byte moved.
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> in);
    // Sets the length; the new part reads as zeros and takes no room where the
    // file system allows holes.
    bool resize(std::uint64_t bytes);
    // The file's number within its file system (inode, file index).
    std::optional<std::uint64_t> uniqueNumber() const;

    // The lock of one command. Blocks until the lock is had. Shared locks
    // coexist; an exclusive one waits for every other lock of this kind taken
    // through another open file, of any program.
    void lock(bool exclusive) const;
    void unlock() const;

    // The drive session lock: one attempt, without waiting, at an exclusive
    // lock that excludes the session lock taken through any other open file,
    // of this program or another. Held until unlockSession or until the file
    // closes (also when the program ends, however it ends).
    enum class SessionLock : std::uint8_t { Taken, Busy, Failed };
    SessionLock tryLockSession() const;
    void unlockSession() const;

    // Why the last call failed, as the system words it.
    static std::string lastErrorText();

private:
    struct Native;
    explicit ImageFile(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

// Holds the file's lock for its lifetime.
class ImageFileLock {
public:
    ImageFileLock(const ImageFile& file, bool exclusive) : file_(file) { file_.lock(exclusive); }
    ~ImageFileLock() { file_.unlock(); }
    ImageFileLock(const ImageFileLock&) = delete;
    ImageFileLock& operator=(const ImageFileLock&) = delete;

private:
    const ImageFile& file_;
};

// Appends a line to a text file, creating it when missing; errors are ignored.
void appendLine(const std::string& path, std::string_view line);
// Deletes a file; a missing one is no error.
void removeFile(const std::string& path);
// This process's number, for seeding.
std::uint32_t currentProcessNumber();

}  // namespace qv::emu
