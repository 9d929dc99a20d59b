/*
 * Moves session-end signals out of signal context: the signal handler writes the number into a
 * pipe, and dispatch reads it back and calls the user's handler in normal context. The owner waits
 * on fd() and then calls dispatch. Pipe and old actions are global, so one object at a time is
 * active; others report -1 and dispatch nothing.
 */
#include "platform/linux/SessionSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace qv::linuxsig {

namespace {

int gPipe[2] = {-1, -1};
std::atomic<bool> gInUse{false};
// Session end (SIGTERM, SIGHUP) and the terminal's stop keys (Ctrl+C,
// Ctrl+\\), which end a program started from a terminal just the same.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction gPrevious[std::size(kSignals)]{};

// Uses only write, which is allowed in a signal handler, and restores errno for the code it
// interrupted.
extern "C" void onSessionSignal(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);  // a full pipe already has a wake-up queued
    errno = saved;
}

}  // namespace

SessionSignals::SessionSignals(Handler handler) : handler_(std::move(handler)) {
    if (gInUse.exchange(true)) return;
    // The pipe must exist before the actions are installed, and must not block, or a full pipe
    // would hang the signal handler.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gInUse = false;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
    active_ = true;
}

SessionSignals::~SessionSignals() {
    if (!active_) return;
    // The old actions return before the pipe closes, so that a late signal does not write to a
    // closed descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
    gInUse = false;
}

int SessionSignals::fd() const { return active_ ? gPipe[0] : -1; }

int SessionSignals::dispatch() {
    if (!active_) return 0;
    int count = 0;
    unsigned char byte = 0;
    // Drains the pipe until the non-blocking read finds nothing; two queued signals give two calls
    // and a count of 2.
    while (read(gPipe[0], &byte, 1) == 1) {
        ++count;
        if (handler_) handler_(byte);
    }
    return count;
}

}  // namespace qv::linuxsig
