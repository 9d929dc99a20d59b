#pragma once
// Session end reaches a Linux program as SIGTERM or SIGHUP; started from a
// terminal, Ctrl+C (SIGINT) and Ctrl+\ (SIGQUIT) end it too, and are
// treated the same, so the drives are locked. The signals are
// caught into a self-pipe; its read end goes into the event loop, and
// dispatch() calls the handler the window logic registered, on the loop's
// thread rather than inside the signal.
#include <functional>

namespace qv::linuxsig {

class SessionSignals {
public:
    using Handler = std::function<void(int signalNumber)>;

    // Installs the catchers. Only one instance may exist at a time; a second
    // one reports !active().
    explicit SessionSignals(Handler handler);
    ~SessionSignals();
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

    bool active() const { return active_; }
    int fd() const;  // readable when a signal is pending
    // Calls the handler once per signal received; returns how many.
    int dispatch();

private:
    Handler handler_;
    bool active_ = false;
};

}  // namespace qv::linuxsig
