/*
 * Supplies a file's size, last access time and contents through Win32 calls. query and open each
 * go to the path afresh, so neither needs the other to have run. The reader from open owns its
 * handle and moves forward through the file with each read.
 */
#include "winui/ProgramFileOnDisk.h"

#include <algorithm>
#include <vector>

namespace qv::win {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kEpochDifference = 11'644'473'600;  // 1601-01-01 to 1970-01-01 in seconds

class HandleReader final : public format::ProgramFileReader {
public:
    explicit HandleReader(HANDLE file) : file_(file) {}
    ~HandleReader() override { CloseHandle(file_); }
    HandleReader(const HandleReader&) = delete;
    HandleReader& operator=(const HandleReader&) = delete;

    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        // ReadFile counts in a DWORD, so a request is cut to 1 GiB and the caller must go by the
        // returned count. At the end of the file that count is 0, while nullopt means the read
        // failed.
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file_, buffer.data(), asked, &got, nullptr)) return std::nullopt;
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

std::optional<format::ProgramFileInfo> ProgramFileOnDisk::query() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4,294,967,301.
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const std::uint64_t ticks =
        (std::uint64_t{data.ftLastAccessTime.dwHighDateTime} << 32) | data.ftLastAccessTime.dwLowDateTime;
    // 116,444,736,010,000,000 ticks are 11,644,473,601 seconds, which gives 1. The cast to signed
    // comes before the subtraction, so a time before 1970 turns negative instead of wrapping.
    return format::ProgramFileInfo{size, static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference};
}

std::unique_ptr<format::ProgramFileReader> ProgramFileOnDisk::open() {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<HandleReader>(file);
}

std::wstring runningProgramPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and the buffer size returned, so only a smaller length
        // proves it whole. Otherwise the buffer doubles, from 260 to 520 and on.
        if (length < path.size()) return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

}  // namespace qv::win
