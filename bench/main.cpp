// quenvault-bench: formats Free Areas of 1, 8 and 64 GiB on sparse emulated
// drives through both sector writers, and runs mkfs.fat on an image of the
// same size, printing wall time, bytes written and peak memory of each run.
// Every run happens in a child process so that its peak memory is its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "device/VendorCommands.h"
#include "emulator/ImageDrive.h"
#include "platform/Clock.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatedHandle.h"
#include "setup/FormatBindings.h"

namespace {

using namespace qv;

constexpr std::uint32_t kAllocationUnit = 8192;
constexpr std::uint8_t kVendorCommandSet = 2;  // the emulator's vendor tag position
constexpr std::uint8_t kHandshakeLevel = 2;

struct Measurement {
    bool ok = false;
    double wallMs = 0;
    std::uint64_t bytesWritten = 0;
    long peakRssKiB = 0;
    std::string note;
};

// Runs job in a child; the child writes its byte count to a pipe. The peak
// memory comes from the child's resource usage.
template <typename Job>
Measurement inChild(Job job) {
    Measurement m;
    int fds[2];
    if (::pipe(fds) != 0) return m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::optional<std::uint64_t> written = job();
        const std::uint64_t value = written.value_or(~std::uint64_t{0});
        const ssize_t n = ::write(fds[1], &value, sizeof value);
        ::_exit(written && n == static_cast<ssize_t>(sizeof value) ? 0 : 1);
    }
    ::close(fds[1]);
    std::uint64_t value = ~std::uint64_t{0};
    const ssize_t got = pid > 0 ? ::read(fds[0], &value, sizeof value) : -1;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    m.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == sizeof value;
    m.bytesWritten = m.ok ? value : 0;
    m.peakRssKiB = usage.ru_maxrss;
    return m;
}

std::uint64_t writtenBytes(const EmulatedHandle& handle) {
    std::uint64_t sectors = 0;
    for (const auto& e : handle.commandLog()) {
        if (e.accepted && (e.operation == emu::Operation::WriteSectors || e.operation == emu::Operation::Write10)) {
            sectors += e.count;
        }
    }
    return sectors * 512;
}

std::vector<std::uint8_t> ownProgramFile() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool makeDrive(const std::string& path, std::uint64_t areaSectors, const Config& config) {
    emu::CreateOptions options;
    options.sizeBytes = (areaSectors + kAllocationUnit) * 512;
    options.allocationUnit = kAllocationUnit;
    options.handshakeLevel = kHandshakeLevel;
    const auto created = emu::createDrive(path, options, config);
    if (!created.ok) std::fprintf(stderr, "bench: cannot create %s: %s\n", path.c_str(), created.error.c_str());
    return created.ok;
}

Measurement areaBinding(const std::string& path, std::uint64_t areaSectors, const Config& config,
                        const std::vector<std::uint8_t>& program) {
    if (!makeDrive(path, areaSectors, config)) return {};
    return inChild([&]() -> std::optional<std::uint64_t> {
        auto handle = EmulatedHandle::open(path, emu::Unit::Free, OpenMode::Commands, config);
        if (!handle) return std::nullopt;
        SteadyClock clock;
        CommandContext ctx{*handle, clock, config};
        DeviceEntry device;
        device.CommandSetIndex = kVendorCommandSet;
        device.DeviceInfo[3] = kHandshakeLevel;
        format::MemoryProgramFile file(program, 0);
        format::FormatOptions options;
        options.programFile = &file;
        RunHandshake(ctx, device, 0x80);
        const auto result = format::TFm_Partition::doFormatFAT32(ctx, device, format::kFreeAreaLabel, 0, areaSectors,
                                                                 format::kFreeAreaSelector, options);
        RunHandshake(ctx, device, 0x81);
        if (!result.ok()) return std::nullopt;
        return writtenBytes(*handle);
    });
}

Measurement volumeBinding(const std::string& path, std::uint64_t areaSectors, const Config& config) {
    if (!makeDrive(path, areaSectors, config)) return {};
    return inChild([&]() -> std::optional<std::uint64_t> {
        auto handle = EmulatedHandle::open(path, emu::Unit::Free, OpenMode::Commands, config);
        if (!handle || !handle->lockVolume().ok) return std::nullopt;
        SteadyClock clock;
        CommandContext ctx{*handle, clock, config};
        const auto result = format::TFm_Format::doFormatFAT32SCSIWRITE(ctx, format::kFreeAreaLabel,
                                                                       static_cast<std::uint32_t>(areaSectors));
        handle->dismountVolume();
        handle->unlockVolume();
        if (!result.ok()) return std::nullopt;
        return writtenBytes(*handle);
    });
}

// mkfs.fat on a sparse image of the same size. Its bytes written are taken
// from the kernel's count of the child's writes, read before it is reaped.
Measurement mkfsFat(const std::string& path, std::uint64_t areaSectors) {
    Measurement m;
    const std::string mkfs = std::filesystem::exists("/usr/sbin/mkfs.fat") ? "/usr/sbin/mkfs.fat" : "/sbin/mkfs.fat";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(areaSectors * 512)) != 0) {
        if (fd >= 0) ::close(fd);
        m.note = "cannot create the image";
        return m;
    }
    ::close(fd);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execl(mkfs.c_str(), mkfs.c_str(), "-F", "32", "-n", "FREE AREA", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) return m;
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "wchar:") m.bytesWritten = value;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    m.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.peakRssKiB = usage.ru_maxrss;
    if (!m.ok) m.note = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "mkfs.fat not found" : "mkfs.fat failed";
    return m;
}

void print(const char* size, const char* method, const Measurement& m) {
    if (!m.ok) {
        std::printf("%-8s %-22s %s\n", size, method, m.note.empty() ? "FAILED" : m.note.c_str());
        return;
    }
    std::printf("%-8s %-22s %10.1f %14.2f %12.1f\n", size, method, m.wallMs,
                static_cast<double>(m.bytesWritten) / (1024.0 * 1024.0), static_cast<double>(m.peakRssKiB) / 1024.0);
}

}  // namespace

int main() {
    const auto loaded = loadConfig();
    if (!loaded.config) {
        std::fprintf(stderr, "bench: %s\n", loaded.error.c_str());
        return 1;
    }
    const Config& config = *loaded.config;
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (::mkdtemp(dirTemplate.data()) == nullptr) {
        std::perror("bench: mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = dirTemplate;
    const auto program = ownProgramFile();

    std::printf("Formatting Free Areas (FAT32) on sparse images in %s\n", dir.c_str());
    std::printf("program file placed by the area binding: %zu bytes\n\n", program.size());
    std::printf("%-8s %-22s %10s %14s %12s\n", "area", "method", "wall ms", "written MiB", "peak RSS MiB");

    bool allOk = true;
    const struct {
        const char* name;
        std::uint64_t sectors;
    } sizes[] = {{"1 GiB", 1ull << 21}, {"8 GiB", 1ull << 24}, {"64 GiB", 1ull << 27}};
    for (const auto& size : sizes) {
        const std::string drive = (dir / "drive.img").string();
        const Measurement area = areaBinding(drive, size.sectors, config, program);
        print(size.name, "area binding", area);
        const Measurement volume = volumeBinding(drive, size.sectors, config);
        print(size.name, "volume binding", volume);
        std::filesystem::remove(drive);
        std::filesystem::remove(emu::statePath(drive));
        const std::string image = (dir / "mkfs.img").string();
        const Measurement mkfs = mkfsFat(image, size.sectors);
        print(size.name, "mkfs.fat -F 32", mkfs);
        std::filesystem::remove(image);
        allOk = allOk && area.ok && volume.ok && mkfs.ok;
    }
    // A child's peak memory counts what it shared with the bench before it
    // started working (or exec'd mkfs.fat); this is that floor.
    const Measurement floor = inChild([]() -> std::optional<std::uint64_t> { return 0; });
    std::printf("\npeak RSS includes the forked bench itself: %.1f MiB for a child that does nothing\n",
                static_cast<double>(floor.peakRssKiB) / 1024.0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return allOk ? 0 : 1;
}
