// Termination requests on Linux: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "cli/ExitCodes.h"
#include "cli/Termination.h"

namespace qv::cli {

namespace {

volatile sig_atomic_t deferring = 0;
volatile sig_atomic_t pending = 0;
// -1 means no terminal is silenced, and silencedState is then not used.
volatile sig_atomic_t silencedFd = -1;
termios silencedState{};

constexpr char kDeferredNote[] =
    "\nquenvault-cli: interrupted; the drive is being left in a consistent state first, please wait...\n";

// Calls only write, tcsetattr and _exit, which are async-signal-safe. The first deferred signal is
// kept in pending, so the note appears once.
void onTermination(int signal) {
    if (deferring > 0) {
        if (pending == 0) {
            pending = signal;
            if (::write(STDERR_FILENO, kDeferredNote, sizeof kDeferredNote - 1) < 0) {}
        }
        return;
    }
    // TCSAFLUSH discards unread input, so a half-typed secret does not reach the shell afterwards.
    if (silencedFd >= 0) ::tcsetattr(silencedFd, TCSAFLUSH, &silencedState);
    ::_exit(kExitInterrupted);
}

}  // namespace

void installTerminationHandling() {
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    // Blocks all three while the handler runs, so one request cannot interrupt the handling of
    // another.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// A count rather than a flag, so leaving an inner section keeps the outer one deferring.
DeferTermination::DeferTermination() { deferring = deferring + 1; }

DeferTermination::~DeferTermination() { deferring = deferring - 1; }

bool terminationRequested() { return pending != 0; }

void rememberSilencedTerminal(int fd, const void* savedState) {
    // The state is filled in first because a non-negative descriptor tells the handler to use it.
    std::memcpy(&silencedState, savedState, sizeof silencedState);
    silencedFd = fd;
}

void forgetSilencedTerminal() { silencedFd = -1; }

}  // namespace qv::cli
