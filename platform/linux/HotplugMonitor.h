#pragma once
// Volume arrivals and removals as udev announces them. The monitor listens
// from the moment it is constructed, so a program that creates it before its
// first scan misses nothing in between. Its descriptor goes into the event
// loop; dispatch() hands the pending events to a listener.
#include <optional>
#include <string>
#include <string_view>

struct udev;
struct udev_monitor;

namespace qv::linuxudev {

enum class HotplugKind { Arrival, Removal };

class HotplugListener {
public:
    virtual ~HotplugListener() = default;
    virtual void volumeArrived(const std::string& kernelName) = 0;
    virtual void volumeRemoved(const std::string& kernelName) = 0;
};

// What a block device event means for the device list: a disk or partition
// added or removed, or a medium that came or went (an area opened or closed).
std::optional<HotplugKind> classifyBlockEvent(std::string_view action, std::string_view devtype, bool mediaChange,
                                              std::int64_t sizeBytes);

class HotplugMonitor {
public:
    HotplugMonitor();
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    bool listening() const { return monitor_ != nullptr; }
    int fd() const;  // -1 when not listening
    // Waits up to timeoutMs for an event to be pending; false on time-out.
    bool waitReadable(int timeoutMs) const;
    // Reads every pending event; returns how many the listener received.
    int dispatch(HotplugListener& listener);

private:
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
};

}  // namespace qv::linuxudev
