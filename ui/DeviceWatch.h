#pragma once
// Sources of the window's device-change events. On the emulator platform a
// watch on the folder of drive images: a volume that appears (an image dropped
// in, a Protected Area opened) is an arrival, one that goes is a removal. On
// Linux the udev monitor. Both report through the same two callbacks.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/DeviceTree.h"

namespace qv::linuxudev {
class HotplugMonitor;
}

namespace qv::ui {

struct DeviceEvents {
    std::function<void()> arrival;
    std::function<void()> removal;
};

class EmulatorFolderWatch final : public QObject {
public:
    // tree: the emulator's view of the folder, read afresh at each look.
    EmulatorFolderWatch(const std::string& folder, DeviceTree& tree, DeviceEvents events);

    // Compares the volumes present now with the last look and reports the
    // difference: removals first, then arrivals. Runs by itself shortly after
    // the folder or an image changes.
    void look();

private:
    void watchImages();
    void scheduleLook();

    std::string folder_;
    DeviceTree& tree_;
    DeviceEvents events_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::set<std::string> volumes_;
};

class UdevWatch final : public QObject {
public:
    explicit UdevWatch(DeviceEvents events);
    ~UdevWatch() override;
    bool listening() const;

private:
    DeviceEvents events_;
    std::unique_ptr<linuxudev::HotplugMonitor> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qv::ui
