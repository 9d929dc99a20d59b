// quenvault-bench: formats Free Areas of 1, 8 and 64 GiB on sparse emulated
// drives through both sector writers (and a 2 TB one through the volume
// binding, the largest Format Disk), and runs mkfs.fat on an image of the
// same size, printing wall time, bytes written, bytes read back to check
// them, the time those reads take on a USB 2.0 stick (about 35 MB/s) and
// peak memory of each run. Every run happens in a child process so that its
// peak memory is its own.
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

// Reads of a USB 2.0 stick, bytes per second: the cost of the read-back.
constexpr double kUsb2ReadBytesPerSecond = 35e6;

struct Measurement {
    bool ok = false;
    double wallMs = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesRead = 0;  // read back to check what was written
    long peakRssKiB = 0;
    std::string note;
};

// Bytes a run wrote and read.
struct Traffic {
    std::uint64_t written = 0;
    std::uint64_t read = 0;
};

// Runs job in a child; the child writes its byte counts to a pipe. The peak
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
        const std::optional<Traffic> traffic = job();
        const Traffic value = traffic.value_or(Traffic{~std::uint64_t{0}, 0});
        const ssize_t n = ::write(fds[1], &value, sizeof value);
        ::_exit(traffic && n == static_cast<ssize_t>(sizeof value) ? 0 : 1);
    }
    ::close(fds[1]);
    Traffic value{~std::uint64_t{0}, 0};
    const ssize_t got = pid > 0 ? ::read(fds[0], &value, sizeof value) : -1;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    m.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == sizeof value;
    m.bytesWritten = m.ok ? value.written : 0;
    m.bytesRead = m.ok ? value.read : 0;
    m.peakRssKiB = usage.ru_maxrss;
    return m;
}

Traffic traffic(const EmulatedHandle& handle) {
    Traffic t;
    for (const auto& e : handle.commandLog()) {
        if (!e.accepted) continue;
        const std::uint64_t bytes = std::uint64_t{e.count} * 512;
        if (e.operation == emu::Operation::WriteSectors || e.operation == emu::Operation::Write10) t.written += bytes;
        if (e.operation == emu::Operation::ReadSectors || e.operation == emu::Operation::Read10) t.read += bytes;
    }
    return t;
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
    return inChild([&]() -> std::optional<Traffic> {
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
        return traffic(*handle);
    });
}

Measurement volumeBinding(const std::string& path, std::uint64_t areaSectors, const Config& config) {
    if (!makeDrive(path, areaSectors, config)) return {};
    return inChild([&]() -> std::optional<Traffic> {
        auto handle = EmulatedHandle::open(path, emu::Unit::Free, OpenMode::Commands, config);
        if (!handle || !handle->lockVolume().ok) return std::nullopt;
        SteadyClock clock;
        CommandContext ctx{*handle, clock, config};
        const auto result = format::TFm_Format::doFormatFAT32SCSIWRITE(ctx, format::kFreeAreaLabel,
                                                                       static_cast<std::uint32_t>(areaSectors));
        handle->dismountVolume();
        handle->unlockVolume();
        if (!result.ok()) return std::nullopt;
        return traffic(*handle);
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
    std::printf("%-8s %-22s %10.1f %14.2f %11.2f %12.1f %12.1f\n", size, method, m.wallMs,
                static_cast<double>(m.bytesWritten) / (1024.0 * 1024.0),
                static_cast<double>(m.bytesRead) / (1024.0 * 1024.0),
                static_cast<double>(m.bytesRead) / kUsb2ReadBytesPerSecond, static_cast<double>(m.peakRssKiB) / 1024.0);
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
    std::printf("%-8s %-22s %10s %14s %11s %12s %12s\n", "area", "method", "wall ms", "written MiB", "read MiB",
                "check s USB2", "peak RSS MiB");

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
    {
        // The largest Format Disk: a 2 TB Free Area (the 32-bit sector count's range) through its own unit.
        const std::uint64_t sectors = 2'000'000'000'000ull / 512;
        const std::string drive = (dir / "drive.img").string();
        const Measurement volume = volumeBinding(drive, sectors, config);
        print("2 TB", "volume binding", volume);
        std::filesystem::remove(drive);
        std::filesystem::remove(emu::statePath(drive));
        allOk = allOk && volume.ok;
    }
    // A child's peak memory counts what it shared with the bench before it
    // started working (or exec'd mkfs.fat); this is that floor.
    const Measurement floor = inChild([]() -> std::optional<Traffic> { return Traffic{}; });
    std::printf("\npeak RSS includes the forked bench itself: %.1f MiB for a child that does nothing\n",
                static_cast<double>(floor.peakRssKiB) / 1024.0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return allOk ? 0 : 1;
}
