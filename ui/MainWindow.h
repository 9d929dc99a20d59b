#pragma once
// The main window TFm_Main as Qt widgets: it renders what the window logic
// sets through MainView and LanguageView and hands every user action to an
// EventSink. It holds no logic of its own.
#include <functional>
#include <map>
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QWidget>

#include "app/MainView.h"
#include "lang/LanguageView.h"
#include "ui/ControlWidgets.h"

namespace qv::ui {

// Where the window's user actions go (the program wires them to the logic).
struct EventSink {
    std::function<void(const std::string& control)> clicked;
    std::function<void(const std::string& control)> mouseEnter;
    std::function<void(const std::string& control)> mouseLeave;
    // A key released in an edit box; key is 13 for Enter, else the key's code.
    std::function<void(const std::string& control, int key)> keyUp;
    // A character (one UTF-16 unit) typed into an edit box, before it lands; false drops it.
    std::function<bool(const std::string& control, char16_t character)> keyPress;
    // An edit box lost the focus.
    std::function<void(const std::string& control)> editExit;
    // A right click on an edit box.
    std::function<void(const std::string& control)> editRightClick;
    // The slider's knob dragged over `target` at x within it; the track's plain mouse moves.
    std::function<void(const std::string& target, int x)> dragOver;
    std::function<void(const std::string& control, int x)> mouseMove;
    std::function<void()> deviceChanged;
    std::function<void(int item)> languageChanged;
    // The window's close button; the sink decides, the window never closes itself.
    std::function<void()> closeRequested;
};

class MainWindow final : public QWidget, public MainView, public LanguageView {
public:
    MainWindow();

    void setEventSink(EventSink sink) { sink_ = std::move(sink); }
    // Lets the next close event through (the program is ending).
    void allowClose() { closing_ = true; }
    // PCMain and its pages get a white background.
    void whitenPages();

    // MainView.
    void setCaption(std::string_view control, const std::string& text) override;
    void setEnabled(std::string_view control, bool enabled) override;
    void setVisible(std::string_view control, bool visible) override;
    void setTag(std::string_view control, int tag) override;
    void setWidth(std::string_view control, int pixels) override;
    void setColour(std::string_view control, Colour colour) override;
    void setPicture(std::string_view control, std::string_view picture) override;
    void setFocus(std::string_view control) override;
    void setLeft(std::string_view control, int pixels) override;
    void setPasswordMask(std::string_view control, bool masked) override;
    bool isEnabled(std::string_view control) const override;
    int tag(std::string_view control) const override;
    std::string text(std::string_view control) const override;
    Page currentPage() const override;
    void showPage(Page page) override;
    void clearDevices() override;
    void addDevice(const std::string& label) override;
    int deviceCount() const override;
    int selectedDevice() const override;
    void selectDevice(int index) override;
    std::string selectedDeviceText() const override;

    // LanguageView (setCaption, setVisible and tag are shared with MainView).
    void setWindowCaption(const std::string& text) override;
    void selectLanguageItem(int item) override;

    // The widget of a control by name; nullptr when there is none.
    QWidget* control(std::string_view name) const;
    QWidget* page(Page page) const;
    QComboBox* deviceBox() const { return deviceBox_; }
    QComboBox* languageBox() const { return languageBox_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void onMouse(const std::string& control, MouseEvent event, int x);
    void knobDragged(int xInKnob);
    NamedControl* named(std::string_view name) const;
    QLineEdit* edit(std::string_view name) const;

    EventSink sink_;
    QStackedWidget* pages_ = nullptr;
    QComboBox* deviceBox_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    std::map<std::string, QWidget*, std::less<>> controls_;
    std::map<std::string, int, std::less<>> editTags_;
    QPixmap background_;
    bool closing_ = false;
    bool knobHeld_ = false;
};

}  // namespace qv::ui
