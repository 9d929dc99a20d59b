#pragma once
// The end of the desktop session or of the machine, from every side it can
// come: the session manager's end request, systemd-logind's announcement of a
// shutdown (held back by a delay inhibitor until the drives are locked), and
// SIGTERM or SIGHUP (and SIGINT or SIGQUIT from a terminal). Each runs the one handler, once.
#include <functional>
#include <memory>

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>

namespace qv::linuxsig {
class SessionSignals;
}

namespace qv::ui {

class SessionEnd final : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(std::function<void()> handler);
    ~SessionEnd() override;

    // Whether logind granted the delay inhibitor.
    bool holdsInhibitor() const { return inhibitor_.isValid(); }
    // Whether SIGTERM, SIGHUP, SIGINT and SIGQUIT reach the handler.
    bool catchesSignals() const { return signalNotifier_ != nullptr; }
    // Runs the handler unless it ran already.
    void end();
    // Before the system sleeps (logind's PrepareForSleep, held back by a
    // delay inhibitor of its own until beforeSleep has run) and after it
    // wakes up.
    void onSleep(std::function<void()> beforeSleep, std::function<void()> afterResume);
    bool holdsSleepInhibitor() const { return sleepInhibitor_.isValid(); }

public slots:
    void prepareForShutdown(bool starting);
    void prepareForSleep(bool starting);

private:
    void takeInhibitor();
    static QDBusUnixFileDescriptor inhibit(const QString& what);

    std::function<void()> handler_;
    bool ended_ = false;
    QDBusUnixFileDescriptor inhibitor_;
    std::function<void()> beforeSleep_;
    std::function<void()> afterResume_;
    QDBusUnixFileDescriptor sleepInhibitor_;
    std::unique_ptr<linuxsig::SessionSignals> signals_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};

}  // namespace qv::ui
