/*
 * Reports the size and last access time of the file at path_, and opens its contents for reading.
 * The two are independent: each goes by the path again, so neither has to be called first. Failure
 * shows as nullopt or a null pointer, without an error code.
 */
#include "platform/ProgramFileOnDisk.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/WideText.h"

namespace qv {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kEpochDifference = 11'644'473'600;  // 1601-01-01 to 1970-01-01 in seconds

class HandleReader final : public ProgramFileReader {
public:
    explicit HandleReader(HANDLE file) : file_(file) {}
    ~HandleReader() override { CloseHandle(file_); }
    HandleReader(const HandleReader&) = delete;
    HandleReader& operator=(const HandleReader&) = delete;

    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        // ReadFile counts in a DWORD, so one call asks for at most 1 GiB. A larger buffer is
        // filled only in part, and the returned count says how far.
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file_, buffer.data(), asked, &got, nullptr)) return std::nullopt;
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

std::optional<ProgramFileInfo> ProgramFileOnDisk::query() {
    if (path_.empty()) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win::widen(path_).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const std::uint64_t ticks =
        (std::uint64_t{data.ftLastAccessTime.dwHighDateTime} << 32) | data.ftLastAccessTime.dwLowDateTime;
    // The ticks are 100 ns units: 116,444,736,000,000,000 of them make 11,644,473,600 seconds,
    // which gives 0, the start of 1970. Casting to signed before subtracting lets earlier times
    // come out negative.
    return ProgramFileInfo{size, static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference};
}

std::unique_ptr<ProgramFileReader> ProgramFileOnDisk::open() {
    if (path_.empty()) return nullptr;
    // Shared for reading, writing and deletion: the running program reads its own file.
    HANDLE file =
        CreateFileW(win::widen(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // From here the reader owns the handle and closes it when destroyed.
    return std::make_unique<HandleReader>(file);
}

}  // namespace qv
