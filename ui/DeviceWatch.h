#pragma once
// Sources of the window's device-change events. On the emulator platform a
// watch on the folder of drive images and their state files: a volume that
// appears (an image dropped in) or a medium that comes (a Protected Area
// opened, by this program or another) is an arrival; one that goes is a
// removal. On Linux the udev monitor, which reports the same. Both report
// through the same two callbacks.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/emulator/EmulatorDeviceTree.h"
#include "platform/emulator/EmulatorVolumeWatch.h"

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
    EmulatorFolderWatch(const std::string& folder, EmulatorDeviceTree& tree, DeviceEvents events);

    // Compares the volumes, and the media of the Protected Area units, present
    // now with the last look and reports the difference: removals first, then
    // arrivals. Runs by itself shortly after the folder, an image or a drive's
    // state changes.
    void look();

private:
    void watchImages();
    void scheduleLook();

    std::string folder_;
    EmulatorVolumeWatch volumes_;
    DeviceEvents events_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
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
