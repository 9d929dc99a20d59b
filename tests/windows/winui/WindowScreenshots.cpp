// Renders the Windows desktop program's six pages and both progress dialogs
// in the four languages into PNG files, from the screen under wine on a
// virtual X display (scripts/screenshots.sh starts both):
//   winui_screenshots.exe OUTPUT_FOLDER
// Each page is taken on an emulated 4 GiB drive with a password; the
// dialogs while their job runs to its end; the focus ring once, in English.
#include <windows.h>

#include <wincodec.h>

#include <cstdio>
#include <string>

#include "lang/Languages.h"
#include "platform/windows/WideText.h"
#include "tests/windows/winui/WinUiHarness.h"
#include "tests/windows/winui/WindowHarness.h"
#include "winui/ProgressDialogs.h"

namespace qv::win::test {
namespace {

constexpr std::uint32_t kHalf = 3'932'160;
const std::string kPassword = "Quenvault21";

// The window's client area as the screen shows it, saved as PNG; false when
// that failed. (Without a window manager on the virtual display nobody draws the frames.)
bool saveWindow(HWND window, const std::wstring& path) {
    RECT frame{};
    GetClientRect(window, &frame);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&frame), 2);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    bool saved = false;
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* picture = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* page = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &picture)) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&page, nullptr)) && SUCCEEDED(page->Initialize(nullptr)) &&
        SUCCEEDED(page->WriteSource(picture, nullptr)) && SUCCEEDED(page->Commit()) && SUCCEEDED(encoder->Commit())) {
        saved = true;
    }
    for (IUnknown* held : std::initializer_list<IUnknown*>{page, encoder, stream, picture, factory}) {
        if (held != nullptr) held->Release();
    }
    DeleteObject(bitmap);
    return saved;
}

class Shooter {
public:
    explicit Shooter(std::wstring folder) : folder_(std::move(folder)) {}

    void take(HWND window, const std::string& name) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ui_->wait(150);  // the X server shows what was drawn
        const std::wstring path = folder_ + L"\\" + widen(name) + L".png";
        if (!saveWindow(window, path)) {
            std::fprintf(stderr, "screenshots: cannot save %s\n", name.c_str());
            failed_ = true;
        }
        ++count_;
    }
    void use(WindowHarness& ui) { ui_ = &ui; }
    bool failed() const { return failed_; }
    int count() const { return count_; }

private:
    std::wstring folder_;
    WindowHarness* ui_ = nullptr;
    bool failed_ = false;
    int count_ = 0;
};

// The pictures' language suffix, as the Qt window's pictures have it.
std::string suffixOf(int item) {
    static constexpr const char* kSuffixes[] = {"en", "zh-tw", "zh-cn", "ja"};
    return kSuffixes[item];
}

void shootLanguage(Shooter& shots, int item) {
    WindowHarness ui;
    shots.use(ui);
    emu::CreateOptions drive;
    drive.sizeBytes = 4ull << 30;
    ui.drives.plug("drive1", drive);
    ui.drives.setUp("drive1", kHalf, kPassword, false);
    ui.start();
    ui.chooseLanguage(item);
    const std::string suffix = "-" + suffixOf(item);
    HWND main = ui.window().handle();

    shots.take(main, "status" + suffix);
    if (item == 0) {
        // The keyboard's focus ring, on the Change Password button.
        SetFocus(main);
        while (ui.focus() != ui.window().accessControl(Control::LabelChangePassword)) ui.key(VK_TAB);
        shots.take(main, "focus-ring" + suffix);
        SetFocus(main);
    }
    ui.click(Control::LabelMenu2);
    shots.take(main, "setup" + suffix);
    ui.click(Control::LabelMenu3);
    shots.take(main, "format" + suffix);
    ui.click(Control::LabelMenu4);
    shots.take(main, "about" + suffix);
    ui.click(Control::LabelMenu1);
    ui.click(Control::LabelStatusLockUnlock);
    ui.type(Control::Edit5Password, L"secret");
    shots.take(main, "login" + suffix);
    SetWindowTextW(ui.window().nativeControl(Control::Edit5Password), L"");
    ui.type(Control::Edit5Password, widen(kPassword), true);
    ui.click(Control::LabelChangePassword);
    ui.type(Control::Edit3OldPassword, widen(kPassword));
    ui.type(Control::Edit3NewPassword, L"Fresh2026");
    shots.take(main, "password" + suffix);

    // The two dialogs, each as its job ends (the bar full).
    ui.program().dialogs().onJobDone([&](WinDialogView& dialog) {
        if (dialog.window() == nullptr) return;
        dialog.window()->repaint();
        const std::wstring title = [&] {
            wchar_t text[64]{};
            GetWindowTextW(dialog.window()->handle(), text, 64);
            return std::wstring(text);
        }();
        shots.take(dialog.window()->handle(),
                   std::string(title == L"Format" ? "dialog-format" : "dialog-setup") + suffix);
    });
    ui.click(Control::LabelMenu3);
    ui.click(Control::LabelFormat);
    ui.click(Control::LabelMenu2);
    const RECT knob = ui.window().bounds(Control::IMG2ResizeS2);
    const RECT track = ui.window().bounds(Control::IMG2ResizeS1);
    const int middle = (knob.top + knob.bottom) / 2;
    ui.drag({knob.left + 15, middle}, {track.left + 160, middle});
    ui.click(Control::LabelSetup);
    ui.program().dialogs().onJobDone({});
}

}  // namespace
}  // namespace qv::win::test

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: winui_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    qv::win::test::OleScope ole;
    qv::win::test::Shooter shots(argv[1]);
    for (const auto& language : qv::kLanguages) {
        try {
            qv::win::test::shootLanguage(shots, language.boxItem);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "screenshots: %s\n", error.what());
            return 1;
        }
    }
    std::printf("screenshots: %d pictures of the Windows window\n", shots.count());
    return shots.failed() ? 1 : 0;
}
