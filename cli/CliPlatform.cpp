#include "cli/CliPlatform.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/DeviceProgramInstaller.h"
#include "operations/DiscoveryScanner.h"
#include "platform/emulator/EmulatorPlatform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qv::cli {

namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class StreamReader final : public format::ProgramFileReader {
public:
    explicit StreamReader(const fs::path& path) : in_(path, std::ios::binary) {}
    bool isOpen() const { return in_.is_open(); }
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        in_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        if (in_.bad()) return std::nullopt;
        return static_cast<std::size_t>(in_.gcount());
    }

private:
    std::ifstream in_;
};

// The file's last access as the file system records it (UTC seconds).
std::optional<std::int64_t> lastAccessSeconds(const fs::path& path) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == FALSE) return std::nullopt;
    const std::uint64_t ticks =
        (std::uint64_t{data.ftLastAccessTime.dwHighDateTime} << 32) | data.ftLastAccessTime.dwLowDateTime;
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kEpochDifference = 11'644'473'600;  // 1601-01-01 to 1970-01-01
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_atime);
#endif
}

// ---- emulated drives ----

class EmulatorCliPlatform final : public CliPlatform {
public:
    EmulatorCliPlatform(const std::string& folder, const Config& config, Clock& clock,
                        const std::optional<std::string>& programFile, const std::string& configFile,
                        std::int32_t utcOffsetSeconds)
        : platform_(folder, config),
          locks_(platform_.locker(), clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(platform_.tree(), platform_.opener(), clock, config, false, &locks_) {
        EmulatorDeviceTree& tree = platform_.emulatedTree();
        attempts_ = makeSharedLoginAttempts([&tree](std::string_view name) { return tree.plugKey(name); });
        if (programFile) {
            programSource_ = std::make_unique<ProgramFileOnDisk>(*programFile);
            if (!configFile.empty()) configSource_ = std::make_unique<ProgramFileOnDisk>(configFile);
            installer_ = std::make_unique<DeviceProgramInstaller>(platform_.opener(), clock, config, *programSource_,
                                                                  utcOffsetSeconds, configSource_.get());
        }
    }

    DeviceOpener& opener() override { return platform_.opener(); }
    DriveScanner& scanner() override { return scanner_; }
    ProgramFileInstaller* installer() override { return installer_.get(); }
    DriveLocks* driveLocks() override { return &locks_; }
    LoginAttempts* loginAttempts() override { return attempts_.get(); }

private:
    EmulatorPlatform platform_;
    DriveLocks locks_;
    DiscoveryScanner scanner_;
    std::unique_ptr<LoginAttempts> attempts_;
    std::unique_ptr<ProgramFileOnDisk> programSource_;
    std::unique_ptr<ProgramFileOnDisk> configSource_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
};

class DrivelessPlatform final : public CliPlatform, DeviceOpener, DriveScanner {
public:
    DeviceOpener& opener() override { return *this; }
    DriveScanner& scanner() override { return *this; }

private:
    std::unique_ptr<DeviceHandle> openVolume(std::string_view, OpenMode) override { return nullptr; }
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view) override { return nullptr; }
    void scanAndFold(DeviceTable&) override {}
    bool isSupported(const DeviceEntry&) const override { return false; }
};

}  // namespace

std::unique_ptr<CliPlatform> makeDrivelessPlatform() { return std::make_unique<DrivelessPlatform>(); }

std::unique_ptr<CliPlatform> makeEmulatorPlatform(const std::string& folder, const Config& config, Clock& clock,
                                                  const std::optional<std::string>& programFile,
                                                  const std::string& configFile, std::int32_t utcOffsetSeconds) {
    return std::make_unique<EmulatorCliPlatform>(folder, config, clock, programFile, configFile, utcOffsetSeconds);
}

std::int32_t localUtcOffsetSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
#ifdef _WIN32
    if (localtime_s(&local, &now) != 0 || gmtime_s(&utc, &now) != 0) return 0;
    return static_cast<std::int32_t>(_mkgmtime(&local) - _mkgmtime(&utc));
#else
    (void)utc;
    if (::localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
#endif
}

std::optional<format::ProgramFileInfo> ProgramFileOnDisk::query() {
    const fs::path path = fromUtf8(path_);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    const std::optional<std::int64_t> accessed = lastAccessSeconds(path);
    if (ec || !accessed) return std::nullopt;
    return format::ProgramFileInfo{static_cast<std::uint64_t>(size), *accessed};
}

std::unique_ptr<format::ProgramFileReader> ProgramFileOnDisk::open() {
    auto reader = std::make_unique<StreamReader>(fromUtf8(path_));
    if (!reader->isOpen()) return nullptr;
    return reader;
}

}  // namespace qv::cli
