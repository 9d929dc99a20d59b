/*
 * Turns folder notices and udev events into the two callbacks of DeviceEvents. The folder watch
 * waits until writing has settled and then compares volumes in look(); the udev watch passes each
 * event straight on, when its socket becomes readable.
 */
#include "ui/DeviceWatch.h"

#include <QDir>

#include "platform/linux/HotplugMonitor.h"

namespace qv::ui {

namespace {
constexpr int kSettleMs = 250;  // a copy into the folder lands in several writes
}

EmulatorFolderWatch::EmulatorFolderWatch(const std::string& folder, EmulatorDeviceTree& tree, DeviceEvents events)
    : folder_(folder), volumes_(tree), events_(std::move(events)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { look(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString&) { scheduleLook(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString&) { scheduleLook(); });
    watcher_.addPath(QString::fromStdString(folder_));
    watchImages();
}

// Starting a running timer begins its interval anew: writes at 0, 100 and 200 ms lead to a single
// look at 450 ms.
void EmulatorFolderWatch::scheduleLook() { settle_.start(); }

// Runs again at each look, because images may have been added and QFileSystemWatcher drops a file
// that is deleted or replaced. Paths it still holds are left out.
void EmulatorFolderWatch::watchImages() {
    const QDir dir(QString::fromStdString(folder_));
    // The images and their state files (where a Protected Area's lock state lives).
    const QStringList images = dir.entryList({"*.img", "*.img.state"}, QDir::Files);
    QStringList paths;
    for (const QString& image : images) paths << dir.filePath(image);
    const QStringList watched = watcher_.files();
    for (const QString& path : paths) {
        if (!watched.contains(path)) watcher_.addPath(path);
    }
}

void EmulatorFolderWatch::look() {
    watchImages();
    const VolumeChanges changes = volumes_.look();
    if (changes.removed && events_.removal) events_.removal();
    if (changes.arrived && events_.arrival) events_.arrival();
}

namespace {

class Forward final : public linuxudev::HotplugListener {
public:
    explicit Forward(const DeviceEvents& events) : events_(events) {}
    void volumeArrived(const std::string&) override {
        if (events_.arrival) events_.arrival();
    }
    void volumeRemoved(const std::string&) override {
        if (events_.removal) events_.removal();
    }

private:
    // A reference is enough: a Forward lives for one dispatch() call, and the watch that owns the
    // callbacks outlives it.
    const DeviceEvents& events_;
};

}  // namespace

UdevWatch::UdevWatch(DeviceEvents events)
    : events_(std::move(events)), monitor_(std::make_unique<linuxudev::HotplugMonitor>()) {
    // Without a listening monitor there is no notifier, and neither callback is ever called.
    if (!monitor_->listening()) return;
    notifier_ = std::make_unique<QSocketNotifier>(monitor_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        Forward forward(events_);
        monitor_->dispatch(forward);
    });
}

UdevWatch::~UdevWatch() = default;

bool UdevWatch::listening() const { return monitor_->listening(); }

}  // namespace qv::ui
