/*
 * Reports the size and last access time of the program file and opens it for sequential reading.
 * Both paths accept only regular files, and failure shows as nullopt or a null reader. Each query
 * looks at the disk again.
 */
#include "platform/ProgramFileOnDisk.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// Owns the descriptor and closes it once, hence no copying.
class DescriptorReader final : public ProgramFileReader {
public:
    explicit DescriptorReader(int fd) : fd_(fd) {}
    ~DescriptorReader() override { ::close(fd_); }
    DescriptorReader(const DescriptorReader&) = delete;
    DescriptorReader& operator=(const DescriptorReader&) = delete;

    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            // A signal may interrupt the read before any byte arrives, so EINTR is retried. Zero
            // is a success and means the end of the file.
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::nullopt;
        }
    }

private:
    int fd_;
};

}  // namespace

std::optional<ProgramFileInfo> ProgramFileOnDisk::query() {
    struct stat st {};
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ProgramFileInfo{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_atime)};
}

std::unique_ptr<ProgramFileReader> ProgramFileOnDisk::open() {
    if (path_.empty()) return nullptr;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The reader takes the descriptor before the check below, so the early return there closes it
    // too.
    auto reader = std::make_unique<DescriptorReader>(fd);
    // Only a plain file is read (a folder opens, but gives no bytes).
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return reader;
}

}  // namespace qv
