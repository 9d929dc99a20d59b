#pragma once
// The window's notice while it waits for a drive another program holds: a
// small window without buttons over the main window, with the window's
// caption and the words "Another program is using this drive. Waiting for it
// to finish...", painted at once, since the wait keeps the message loop from
// running; it goes when the wait is over. Meanwhile the main window takes no
// input.
#include <windows.h>

#include <functional>

#include "app/AppServices.h"
#include "platform/DriveLockWait.h"

namespace qv::win {

class DriveWaitBox final : public DriveLockWaitNotice {
public:
    // language: the interface language, for the words' font.
    DriveWaitBox(HWND owner, const TextTable& texts, std::function<LANGID()> language)
        : owner_(owner), texts_(texts), language_(std::move(language)) {}
    ~DriveWaitBox() override { waitOver(); }
    DriveWaitBox(const DriveWaitBox&) = delete;
    DriveWaitBox& operator=(const DriveWaitBox&) = delete;

    void waiting() override;
    void waitOver() override;
    // The notice's window while it is up (for the tests), and how often it came up.
    HWND box() const { return box_; }
    int timesShown() const { return timesShown_; }

private:
    HWND owner_;
    const TextTable& texts_;
    std::function<LANGID()> language_;
    HWND box_ = nullptr;
    HFONT font_ = nullptr;
    bool ownerWasEnabled_ = false;
    int timesShown_ = 0;
};

}  // namespace qv::win
