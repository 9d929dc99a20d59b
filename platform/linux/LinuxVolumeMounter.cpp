#include "platform/linux/LinuxVolumeMounter.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/MountTable.h"
#include "platform/linux/ProcessHolders.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "platform/linux/UdisksClient.h"
#include "platform/linux/VolumeLock.h"

namespace qv::linuxblk {

LinuxVolumeMounter::LinuxVolumeMounter() = default;
LinuxVolumeMounter::~LinuxVolumeMounter() = default;

UdisksClient* LinuxVolumeMounter::client() const {
    if (!probed_) {
        probed_ = true;
        MountServiceProbe probe;
        client_ = UdisksClient::connect(probe);
        choice_ = chooseMountService(probe);
    }
    return client_.get();
}

std::string LinuxVolumeMounter::mechanism() const {
    client();
    return choice_.mechanism;
}

bool LinuxVolumeMounter::available() const { return client() != nullptr; }

MountOutcome LinuxVolumeMounter::mount(const std::string& volume) {
    if (!isPlainDeviceName(volume)) return {MountError::NotFound, {}, "no such volume", {}};
    UdisksClient* udisks = client();
    if (udisks == nullptr) return {MountError::NotAvailable, {}, choice_.mechanism, {}};
    // A unit that just opened shows its medium when the kernel next polls it,
    // and its file system once udev has probed it: the service is asked again
    // for a few seconds, and for up to 15 while the medium is not there yet or
    // udev still works.
    constexpr int kQuickTries = 30;
    constexpr int kMostTries = 150;
    MountOutcome outcome;
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
        outcome = udisks->mount("/dev/" + volume);
        const bool unseen = outcome.error == MountError::NoFileSystem || outcome.error == MountError::NotFound;
        const bool settling = udevBusy() || lengthOf(volume).value_or(0) == 0;
        if (!unseen || (attempt >= kQuickTries && !settling)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return outcome;
}

MountOutcome LinuxVolumeMounter::unmount(const std::string& volume) {
    if (!isPlainDeviceName(volume)) return {MountError::NotFound, {}, "no such volume", {}};
    UdisksClient* udisks = client();
    if (udisks == nullptr) return {MountError::NotAvailable, {}, choice_.mechanism, {}};
    MountOutcome outcome = udisks->unmount("/dev/" + volume);
    if (outcome.error == MountError::Busy && !outcome.mountPoint.empty()) {
        outcome.holders = holdersOf(outcome.mountPoint);
    }
    return outcome;
}

std::vector<std::string> LinuxVolumeMounter::mountPoints(const std::string& volume) {
    if (!isPlainDeviceName(volume)) return {};
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> points = mountPointsOf(parseMountInfo(text.str()), deviceAndPartitionNumbers(volume));
    // Deepest first is the table's order for undoing; shallowest first reads better.
    std::reverse(points.begin(), points.end());
    return points;
}

std::vector<ProcessHolder> LinuxVolumeMounter::holdersOf(const std::string& mountPoint) {
    return processesHolding("/proc", mountPoint);
}

}  // namespace qv::linuxblk
