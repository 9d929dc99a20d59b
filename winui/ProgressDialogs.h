#pragma once
// The two small progress dialogs ("Format", "Setup Partition") on the
// modal progress frame (winui/ModalProgressWindow.h): a background, a bold
// heading and the progress picture growing with the job up to 282 pixels.
// The host runs the dialog modally over the main window and starts the job
// when the dialog's one-shot timer comes due; nothing closes it before.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "frontend/ProgressDialog.h"
#include "winui/ModalProgressWindow.h"
#include "winui/Picture.h"

namespace qv::win {

class WinDialogView final : public DialogView {
public:
    void setHeading(const std::string& text) override;
    void setProgress(std::uint32_t done, std::uint32_t total) override;
    void placeBesideOwner(int dx, int dy) override;
    void processEvents() override;

    const std::wstring& heading() const { return heading_; }
    // The bar's width in logical pixels (0..282).
    int barPixels() const { return barPixels_; }
    // The window while the dialog runs; nullptr before and after.
    ModalProgressWindow* window() const { return window_; }

    // language: the interface language, whose font the heading is drawn in.
    void attach(ModalProgressWindow* window, LANGID language = 0x0409);
    void paint(HDC dc, UINT dpi) const;

private:
    std::wstring heading_;
    int barPixels_ = 0;
    POINT offset_{kDialogOffsetLeft, kDialogOffsetTop};
    ModalProgressWindow* window_ = nullptr;
    LANGID language_ = 0x0409;
    PictureRef background_;
    PictureRef bar_;
};

class WinDialogHost final : public DialogHost {
public:
    // language: the interface language now (the headings are in it).
    WinDialogHost(HWND owner, std::function<LANGID()> language) : owner_(owner), language_(std::move(language)) {}
    std::unique_ptr<DialogView> createDialogView(std::string_view formName) override;
    ModalResult showModal(ProgressDialog& dialog) override;
    // Called with each dialog once it shows, and once its job has run before it closes (tests look at it).
    void onShown(std::function<void(WinDialogView&)> hook) { shown_ = std::move(hook); }
    void onJobDone(std::function<void(WinDialogView&)> hook) { jobDone_ = std::move(hook); }

private:
    HWND owner_;
    std::function<LANGID()> language_;
    std::function<void(WinDialogView&)> shown_;
    std::function<void(WinDialogView&)> jobDone_;
};

}  // namespace qv::win
