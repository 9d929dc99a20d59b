// Dravik Quenvault on Windows: the desktop program's entry. For now it shows
// the main window and runs its message loop until the window is closed.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include "winui/MainFrame.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    // OLE for the imaging component and for refusing drag and drop on the password fields.
    const HRESULT ole = OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    int exitCode = 1;
    {
        qv::win::MainFrame frame;
        if (frame.create()) {
            ShowWindow(frame.handle(), showCommand);
            UpdateWindow(frame.handle());
            MSG message{};
            BOOL got = 0;
            while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            exitCode = got == 0 ? static_cast<int>(message.wParam) : 1;
        }
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    return exitCode;
}
