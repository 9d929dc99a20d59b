#include "FormatTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace qv::format::testing {
namespace {

// Compares with a static zero block as large as the biggest permitted write. Anything longer
// counts as not zero, which only costs the shortcut, and empty data counts as zero.
bool isAllZero(std::span<const std::uint8_t> data) {
    static const std::array<std::uint8_t, kMaxWriteSectors * kSectorSize> zeros{};
    return data.size() <= zeros.size() && std::memcmp(data.data(), zeros.data(), data.size()) == 0;
}

}  // namespace

bool MemoryWriter::write(std::uint32_t sector, std::span<const std::uint8_t> data) {
    const int index = static_cast<int>(calls.size());
    const bool allZero = isAllZero(data);
    const auto count = static_cast<std::uint32_t>(data.size() / kSectorSize);
    // The call is logged before any check, so a call that fails or throws still appears in calls
    // and in the results derived from it.
    calls.push_back({sector, count, allZero});
    // Indices start at 0, so failAtCall = 0 fails the first call and -1 matches none. The return
    // comes before any change, leaving the medium as it was.
    if (index == failAtCall) return false;
    if (data.empty() || data.size() % kSectorSize != 0 || count > kMaxWriteSectors) {
        throw std::logic_error("a write must carry 1 to 128 whole sectors");
    }
    if (allZero) {
        // Clearing drops the stored sectors in [sector, sector + count). Without this, read would
        // still find the old contents, because it looks in the map first.
        sectors_.erase(sectors_.lower_bound(sector), sectors_.lower_bound(sector + count));
        // A run that continues the last one extends it: clearing 0 to 127 and then 128 to 255
        // leaves the single run [0, 256). Only the last run is tried, which is enough for clearing
        // in ascending order.
        if (!zeroRuns_.empty() && zeroRuns_.back().second == sector) {
            zeroRuns_.back().second = sector + count;
        } else {
            zeroRuns_.emplace_back(sector, sector + count);
        }
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto part = data.subspan(std::size_t{i} * kSectorSize, kSectorSize);
        // Each sector of a mixed chunk is stored, even one that is itself zero. Earlier zero runs
        // are left alone, since the map takes precedence over them.
        std::copy(part.begin(), part.end(), sectors_[sector + i].begin());
    }
    return true;
}

// Tells whether the sector was ever cleared, and stays true after data is written there later. Use
// read for the current contents.
bool MemoryWriter::zeroed(std::uint32_t sector) const {
    return std::any_of(zeroRuns_.begin(), zeroRuns_.end(),
                       [&](const auto& r) { return sector >= r.first && sector < r.second; });
}

Sector MemoryWriter::read(std::uint32_t sector) const {
    if (auto it = sectors_.find(sector); it != sectors_.end()) return it->second;
    Sector s{};
    if (!zeroed(sector)) s.fill(fill);
    return s;
}

// Follows the log while each call is all zero and starts exactly where the previous one ended.
// Calls (0, 128), (128, 128) and then a data write give 256; a gap or a first call not at sector 0
// stops the count.
std::uint32_t MemoryWriter::zeroedPrefix() const {
    std::uint32_t end = 0;
    for (const auto& c : calls) {
        if (!c.allZero || c.sector != end) break;
        end += c.count;
    }
    return end;
}

std::vector<WriteCall> MemoryWriter::structureWrites() const {
    // Only the leading zero calls are skipped. All-zero calls after the first data write stay in
    // the result, and a log of nothing but zeros gives an empty list.
    auto first = std::find_if(calls.begin(), calls.end(), [](const WriteCall& c) { return !c.allZero; });
    return {first, calls.end()};
}

ImageFile::ImageFile(std::uint64_t sectors) {
    std::string templ = (std::filesystem::temp_directory_path() / "qvfatXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of templ,
    // which afterwards holds the real folder name.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    path_ = dir_ + "/area.img";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // ftruncate sets the full size without allocating blocks, so a large area takes almost no disk
    // space until it is written.
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(sectors * kSectorSize)) != 0) {
        throw std::runtime_error("cannot create the image file");
    }
}

ImageFile::~ImageFile() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    // The error_code overload is used because an exception must not leave a destructor.
    std::filesystem::remove_all(dir_, ec);
}

void ImageFile::fillSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t value) {
    const std::vector<std::uint8_t> bytes(std::size_t{count} * kSectorSize, value);
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(sector * kSectorSize)) !=
        static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot fill the image file");
    }
}

Sector ImageFile::readSector(std::uint64_t sector) const {
    Sector s{};
    if (::pread(fd_, s.data(), s.size(), static_cast<off_t>(sector * kSectorSize)) != static_cast<ssize_t>(s.size())) {
        throw std::runtime_error("cannot read the image file");
    }
    return s;
}

bool ImageFile::Writer::write(std::uint32_t sector, std::span<const std::uint8_t> data) {
    // The sector is widened before multiplying: sector 8,388,608 is byte offset 4,294,967,296,
    // which no longer fits in 32 bits.
    const auto offset = static_cast<off_t>(std::uint64_t{sector} * kSectorSize);
    const bool allZero = isAllZero(data);
    // Cleared chunks become holes: they read back as zeros without taking space.
    if (allZero &&
        ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(data.size())) == 0) {
        return true;
    }
    // Reached for ordinary data, and also for zeros when the file system cannot punch holes, so
    // the contents are the same either way. A short write counts as failure. The descriptor
    // belongs to the ImageFile, which must outlive its writers.
    return ::pwrite(fd_, data.data(), data.size(), offset) == static_cast<ssize_t>(data.size());
}

std::string findTool(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system folders are appended, so a match on PATH wins. They are needed because sbin
    // folders, where fsck.fat often lives, may not be on an ordinary user's PATH.
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        // For the last entry find returns npos, and min turns that into the end of the string.
        // start then becomes size + 1, which ends the loop.
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string candidate = path.substr(start, end - start) + "/" + name;
        // An empty entry, as in "a::b", has end == start and is skipped; otherwise the name would
        // be looked up in the root folder.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

ToolRun runTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    ToolRun result;
    int pipeFds[2];
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken only once env is complete, because a growing vector may move its strings
    // and leave the pointers dangling. Everything is prepared before the fork, so the child has no
    // memory to allocate.
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    // The child sends both output streams into the pipe; dup2 leaves the new descriptors open
    // across execve while the originals close. execve does not search PATH, so argv[0] must be a
    // full path. If it fails, _exit gives status 127 without flushing buffers copied from the
    // parent.
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    // The output is drained before waiting, since a child that fills the pipe would block and
    // never exit. Reading ends only when all write ends are closed, which is why the parent has
    // already closed its own.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A tool ended by a signal has no exit code and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace qv::format::testing
