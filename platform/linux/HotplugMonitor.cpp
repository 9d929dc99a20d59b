/*
 * Listens to udev for block devices and tells a listener which volumes came or went. The
 * constructor sets up the filtered monitor; the owner then waits on fd() or waitReadable() and
 * calls dispatch(), which drains the pending events and lets classifyBlockEvent decide what each
 * one means. If the set-up fails, monitor_ stays null and the methods do nothing but report that.
 */
#include "platform/linux/HotplugMonitor.h"

#include <libudev.h>
#include <poll.h>

#include <charconv>
#include <cstdint>

namespace qv::linuxudev {

namespace {

// libudev returns null for a missing property or attribute, which std::string must not be built
// from.
std::string text(const char* value) { return value == nullptr ? std::string{} : std::string(value); }

// The size in 512-byte sectors; 0 when the attribute is missing, not a number, negative or too
// large.
std::int64_t sizeOf(udev_device* dev) {
    const std::string size = text(udev_device_get_sysattr_value(dev, "size"));
    std::int64_t sectors = 0;
    const auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), sectors);
    return (ec != std::errc{} || sectors < 0) ? 0 : sectors;
}

}  // namespace

std::optional<HotplugKind> classifyBlockEvent(std::string_view action, std::string_view devtype, bool mediaChange,
                                              std::int64_t sizeBytes) {
    if (devtype != "disk" && devtype != "partition") return std::nullopt;
    if (action == "add") return HotplugKind::Arrival;
    if (action == "remove") return HotplugKind::Removal;
    // The device itself stays on a medium change, so its size decides: 2048 sectors (1048576
    // bytes) is an arrival, 0 a removal.
    if (action == "change" && mediaChange) return sizeBytes > 0 ? HotplugKind::Arrival : HotplugKind::Removal;
    return std::nullopt;
}

HotplugMonitor::HotplugMonitor() : udev_(udev_new()) {
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    // The filter must be in place before receiving is enabled, since enabling installs it on the
    // socket.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

HotplugMonitor::~HotplugMonitor() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
}

int HotplugMonitor::fd() const { return monitor_ == nullptr ? -1 : udev_monitor_get_fd(monitor_); }

bool HotplugMonitor::waitReadable(int timeoutMs) const {
    if (monitor_ == nullptr) return false;
    pollfd p{fd(), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

int HotplugMonitor::dispatch(HotplugListener& listener) {
    int delivered = 0;
    if (monitor_ == nullptr) return 0;
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const bool mediaChange = text(udev_device_get_property_value(dev, "DISK_MEDIA_CHANGE")) == "1";
        // sysfs counts in 512-byte sectors whatever the device's own block size, hence the factor.
        const auto kind = classifyBlockEvent(text(udev_device_get_action(dev)), text(udev_device_get_devtype(dev)),
                                             mediaChange, sizeOf(dev) * 512);
        // Copied before the unref below, because the device owns the text.
        const std::string name = text(udev_device_get_sysname(dev));
        udev_device_unref(dev);
        if (!kind || name.empty()) continue;
        if (*kind == HotplugKind::Arrival) {
            listener.volumeArrived(name);
        } else {
            listener.volumeRemoved(name);
        }
        ++delivered;
    }
    return delivered;
}

}  // namespace qv::linuxudev
