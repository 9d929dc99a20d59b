#pragma once
// The main window TFm_Main in Win32: it renders what the window logic sets
// through MainView and hands every user action to an EventSink, holding no
// logic of its own. Pictures and captions are drawn by the frame itself from
// the design positions (app/WindowLayout.h), back to front, so a caption lies
// over its button's picture and a drive's red share over its grey picture;
// the mouse goes to the front-most shown control under it (a disabled label
// lets it through). The edit boxes are password fields (winui/PasswordEdit.h:
// the logic's character filter, no paste by any route) and the two boxes are
// the system's drop-down lists. Positions are logical pixels, scaled to the
// frame's DPI.
// For the keyboard and screen readers every drawn control that takes input
// has a stand-in child window of the system's own kind over it: a button for
// each picture button, tab and link, a trackbar for the Setup Area knob, and
// a static for each caption and for the pictures that tell something (the
// drives, the status padlock), named in the current language. Stand-ins paint
// nothing and let the mouse through; the frame draws them, with a focus ring
// around the focused one. Tab and Shift+Tab go through the current page's
// controls in reading order, Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp
// change pages, Enter and Space press a button, and the knob moves by the
// trackbar's keys exactly as a drag moves it.
#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "app/ViewEvents.h"
#include "app/WindowLayout.h"
#include "winui/ControlMouse.h"
#include "winui/MainFrame.h"
#include "winui/PasswordEdit.h"
#include "winui/Picture.h"

namespace qv::win {

class MainWindow final : public MainView, private FrameClient {
public:
    // Messages the program answers itself (the notification icon's, its own); nullopt lets the window answer.
    using MessageHook = std::function<std::optional<LRESULT>(UINT message, WPARAM wParam, LPARAM lParam)>;

    MainWindow();
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes the frame (hidden) and its controls; false when the frame could not be made.
    bool create();
    HWND handle() const { return frame_.handle(); }
    UINT dpi() const { return frame_.dpi(); }
    void setEventSink(EventSink sink) { sink_ = std::move(sink); }
    void setMessageHook(MessageHook hook) { hook_ = std::move(hook); }

    // MainView.
    void setCaption(Control control, const std::string& text) override;
    void setEnabled(Control control, bool enabled) override;
    void setVisible(Control control, bool visible) override;
    void setTag(Control control, int tag) override;
    void setWidth(Control control, int pixels) override;
    void setColour(Control control, Colour colour) override;
    void setPicture(Control control, qv::Picture picture) override;
    void setFocus(Control control) override;
    void setLeft(Control control, int pixels) override;
    void setPasswordMask(Control control, bool masked) override;
    bool isEnabled(Control control) const override;
    int tag(Control control) const override;
    std::string text(Control control) const override;
    Page currentPage() const override { return page_; }
    void showPage(Page page) override;
    void clearDevices() override;
    void addDevice(const std::string& label) override;
    int deviceCount() const override;
    int selectedDevice() const override;
    void selectDevice(int index) override;
    std::string selectedDeviceText() const override;
    void setWindowCaption(const std::string& text) override;
    void selectLanguageItem(int item) override;

    // What the tests look at: whether a control is shown now (its page is the
    // current one and the logic left it visible), its caption, its picture's
    // artwork name, its bounds in logical pixels of the client area, and the
    // native window of an edit or box (nullptr for a drawn control).
    bool shown(Control control) const;
    std::wstring caption(Control control) const;
    std::string pictureName(Control control) const;
    RECT bounds(Control control) const;
    HWND nativeControl(Control control) const;
    // The stand-in of a drawn control (a button's label, a tab's label, the
    // track, a caption, a telling picture); nullptr for none.
    HWND accessControl(Control control) const;
    // The windows Tab visits on the current page, in order.
    std::vector<HWND> focusOrder() const;

private:
    enum class AccessRole : unsigned char { None, Button, Tab, Slider, Text, Picture };
    struct Item {
        const ControlPlace* place = nullptr;
        bool visible = true;
        bool enabled = true;
        int tag = 0;
        int left = 0;
        int width = 0;
        std::optional<COLORREF> colour;
        std::string pictureName;
        PictureRef picture;
        std::wstring caption;
        HWND native = nullptr;
        HWND access = nullptr;  // the stand-in for the keyboard and screen readers
        AccessRole role = AccessRole::None;
        std::wstring accessName;
    };
    struct Edit {
        std::unique_ptr<PasswordEdit> field;
        COLORREF background = RGB(255, 255, 255);
        HBRUSH brush = nullptr;
    };

    void paintClient(HDC dc, UINT dpi) override;
    std::optional<LRESULT> frameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void dpiChanged(UINT dpi) override;

    void createNative(Item& item);
    void placeNative(const Item& item);
    void showNative(const Item& item);
    void applyFonts();
    // The fonts of the language of that language-box item.
    void useFontsOf(int item);
    bool isShown(const Item& item) const;
    RECT logicalRect(const Item& item) const;
    RECT deviceRect(const Item& item) const;
    void drawPicture(HDC dc, const Item& item, UINT dpi) const;
    void drawCaption(HDC dc, const Item& item, UINT dpi);
    HFONT font(int pixels, bool bold, bool underline, UINT dpi);
    PictureRef artwork(const std::string& name);
    PictureRef artworkIfLoaded(const std::string& name) const;
    Item* item(Control control);
    const Item* item(Control control) const;
    Edit* edit(Control control);
    const Edit* edit(Control control) const;

    // Keyboard and screen readers (MainWindowAccess.cpp).
    static AccessRole accessRoleOf(const ControlPlace& place);
    static bool pressable(AccessRole role);
    RECT toDevice(const RECT& logical) const;
    void createAccess(Item& entry, int index);
    void showAccess(const Item& entry);
    void placeAccess(const Item& entry);
    RECT accessRect(const Item& entry) const;
    void setAccessName(Item& entry, const std::wstring& name);
    void refreshAccessNames();
    // Each page tab's selected state follows its lit picture.
    void selectTabs();
    void syncSlider();
    void sliderMoved();
    bool takesFocus(const Item& entry) const;
    void giveUpFocus(HWND leaving);
    int itemOfAccess(HWND window) const;
    bool keyDown(HWND from, WPARAM key);
    void moveFocus(HWND from, int step);
    void switchPage(int step);
    void press(int index);
    void drawFocusRing(HDC dc, UINT dpi) const;
    std::optional<LRESULT> accessMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK accessProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);

    // Mouse.
    int itemAt(POINT logical) const;
    void mouseMoved(POINT logical);
    void mouseLeft();
    void mousePressed(POINT logical);
    void mouseReleased(POINT logical);
    void knobDragged(POINT logical);
    void report(int index, MouseEvent event, POINT logical);
    std::optional<LRESULT> command(WPARAM wParam, LPARAM lParam);

    MainFrame frame_;
    EventSink sink_;
    MessageHook hook_;
    std::vector<Item> items_;
    std::array<int, kControlCount> index_{};
    std::map<Control, Edit> edits_;
    HWND deviceBox_ = nullptr;
    HWND languageBox_ = nullptr;
    Page page_ = Page::Status;
    LANGID language_ = 0x0409;
    std::map<std::tuple<int, bool, bool>, HFONT> fonts_;
    UINT fontsDpi_ = 0;
    std::map<std::string, PictureRef, std::less<>> artwork_;
    int hovered_ = -1;
    int pressed_ = -1;
    bool knobHeld_ = false;
    bool trackingLeave_ = false;
};

}  // namespace qv::win
