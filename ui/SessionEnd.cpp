/*
 * Brings the session manager's request, logind's shutdown signal and the process signals together
 * in end(), where ended_ lets the handler run once. The logind delay inhibitors are file
 * descriptors: each is held while there is work to do and closed after the callback returns. Sleep
 * has its own callbacks and descriptor, set up by onSleep, and is ignored once the session has
 * ended.
 */
#include "ui/SessionEnd.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QSessionManager>

#include "platform/linux/SessionSignals.h"

namespace qv::ui {

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

SessionEnd::SessionEnd(std::function<void()> handler) : handler_(std::move(handler)) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { end(); });
    }

    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // Subscribing comes before taking the inhibitor, so no announcement is missed while the
        // lock is held. Without a system bus the other two sources still work.
        system.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForShutdown"), this,
                       SLOT(prepareForShutdown(bool)));
        takeInhibitor();
    }

    signals_ = std::make_unique<linuxsig::SessionSignals>([this](int) { end(); });
    if (signals_->active()) {
        // The notifier turns a readable descriptor into a call from the event loop, so the handler
        // runs as ordinary code on this object's thread.
        signalNotifier_ = std::make_unique<QSocketNotifier>(signals_->fd(), QSocketNotifier::Read);
        connect(signalNotifier_.get(), &QSocketNotifier::activated, this, [this] { signals_->dispatch(); });
    }
}

// Defined here because the header only declares SessionSignals, and unique_ptr needs the full type
// to delete it.
SessionEnd::~SessionEnd() = default;

// Blocks until logind answers. A failure gives an invalid descriptor, which the callers store as
// "no inhibitor held".
QDBusUnixFileDescriptor SessionEnd::inhibit(const QString& what) {
    QDBusInterface manager(kLogindService, kLogindPath, kLogindManager, QDBusConnection::systemBus());
    if (!manager.isValid()) return {};
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), what, QStringLiteral("Dravik Quenvault"),
                     QStringLiteral("Locking the Protected Areas of the listed drives"), QStringLiteral("delay"));
    return reply.isValid() ? reply.value() : QDBusUnixFileDescriptor();
}

void SessionEnd::takeInhibitor() { inhibitor_ = inhibit(QStringLiteral("shutdown")); }

void SessionEnd::onSleep(std::function<void()> beforeSleep, std::function<void()> afterResume) {
    beforeSleep_ = std::move(beforeSleep);
    afterResume_ = std::move(afterResume);
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) return;
    system.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                   SLOT(prepareForSleep(bool)));
    sleepInhibitor_ = inhibit(QStringLiteral("sleep"));
}

void SessionEnd::prepareForSleep(bool starting) {
    if (ended_) return;
    if (starting) {
        if (beforeSleep_) beforeSleep_();
        sleepInhibitor_ = QDBusUnixFileDescriptor();  // closing our copy lets the sleep go on
        return;
    }
    // Awake again: hold the next sleep back, and read the drives again.
    if (!sleepInhibitor_.isValid()) sleepInhibitor_ = inhibit(QStringLiteral("sleep"));
    if (afterResume_) afterResume_();
}

void SessionEnd::prepareForShutdown(bool starting) {
    if (!starting) {
        // The shutdown was called off: hold the next one back again.
        if (!inhibitor_.isValid()) takeInhibitor();
        return;
    }
    end();
    inhibitor_ = QDBusUnixFileDescriptor();  // closing our copy lets the shutdown go on
}

void SessionEnd::end() {
    if (ended_) return;
    // Set before the call, so a handler that leads back into end() does not start a second run.
    ended_ = true;
    if (handler_) handler_();
}

}  // namespace qv::ui
