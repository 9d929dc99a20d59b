#pragma once
// Termination requests (Ctrl+C, SIGTERM, SIGHUP; Ctrl+C and closing the
// console on Windows) during a run of quenvault-cli. Outside a destructive
// section the run ends at once with kExitInterrupted, the terminal given
// back as it was. Inside one (the drive's areas or password being written)
// the request waits: a note says so on standard error, the section runs to
// its end, so the drive is left in a consistent state, and the run then ends
// with kExitInterrupted.
namespace qv::cli {

// Installed once, before anything is asked or sent.
void installTerminationHandling();

// A destructive section, for its lifetime (sections nest).
class DeferTermination {
public:
    DeferTermination();
    ~DeferTermination();
    DeferTermination(const DeferTermination&) = delete;
    DeferTermination& operator=(const DeferTermination&) = delete;
};

// True once a request arrived that a section deferred.
bool terminationRequested();

// The terminal whose echo is off while a secret is typed: restored when the
// run is ended by a request. forgetSilencedTerminal once it is restored.
void rememberSilencedTerminal(int fd, const void* savedState);
void forgetSilencedTerminal();

}  // namespace qv::cli
