// Termination requests on Windows: Ctrl+C, Ctrl+Break and closing the console.
#include <windows.h>

#include "cli/ExitCodes.h"
#include "cli/Termination.h"

namespace qv::cli {

namespace {

volatile LONG deferring = 0;
volatile LONG pending = 0;

BOOL WINAPI onConsoleEvent(DWORD) {
    if (deferring > 0) {
        if (InterlockedExchange(&pending, 1) == 0) {
            static const char note[] =
                "\nquenvault-cli: interrupted; the drive is being left in a consistent state first, please wait...\n";
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), note, sizeof note - 1, &written, nullptr);
        }
        return TRUE;  // handled: the run goes on to the end of its section
    }
    ExitProcess(kExitInterrupted);
}

}  // namespace

void installTerminationHandling() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

DeferTermination::DeferTermination() { InterlockedIncrement(&deferring); }

DeferTermination::~DeferTermination() { InterlockedDecrement(&deferring); }

bool terminationRequested() { return pending != 0; }

// The console restores its input mode when the process ends.
void rememberSilencedTerminal(int, const void*) {}

void forgetSilencedTerminal() {}

}  // namespace qv::cli
