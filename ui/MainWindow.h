#pragma once
// The main window TFm_Main as Qt widgets: it renders what the window logic
// sets through MainView and hands every user action to an EventSink. It holds
// no logic of its own.
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QWidget>

#include "app/MainView.h"
#include "app/ViewEvents.h"
#include "lang/MessageKey.h"
#include "ui/ControlWidgets.h"

namespace qv::ui {

class MainWindow final : public QWidget, public MainView {
public:
    MainWindow();

    void setEventSink(EventSink sink) { sink_ = std::move(sink); }
    // Lets the next close event through (the program is ending).
    void allowClose() { closing_ = true; }
    // PCMain and its pages get a white background.
    void whitenPages();
    // The language table's words, for what the pictures tell a screen reader
    // ("Locked", "Unlocked"); without them a picture says only its sizes.
    using Words = std::function<std::string(MessageKey key)>;
    void setWords(Words words) { words_ = std::move(words); }

    // MainView.
    void setCaption(Control control, const std::string& text) override;
    void setEnabled(Control control, bool enabled) override;
    void setVisible(Control control, bool visible) override;
    void setTag(Control control, int tag) override;
    void setWidth(Control control, int pixels) override;
    void setColour(Control control, Colour colour) override;
    void setPicture(Control control, Picture picture) override;
    void setFocus(Control control) override;
    void setLeft(Control control, int pixels) override;
    void setPasswordMask(Control control, bool masked) override;
    bool isEnabled(Control control) const override;
    int tag(Control control) const override;
    std::string text(Control control) const override;
    Page currentPage() const override;
    void showPage(Page page) override;
    void clearDevices() override;
    void addDevice(const std::string& label) override;
    int deviceCount() const override;
    int selectedDevice() const override;
    void selectDevice(int index) override;
    std::string selectedDeviceText() const override;

    void setWindowCaption(const std::string& text) override;
    void selectLanguageItem(int item) override;

    // The widget of a control; nullptr when the layout has none.
    QWidget* control(Control control) const { return widgets_[controlIndex(control)]; }
    // A widget of the window by its object name (decorations included); nullptr when there is none.
    QWidget* widgetNamed(std::string_view name) const;
    QWidget* page(Page page) const;
    QComboBox* deviceBox() const { return deviceBox_; }
    QComboBox* languageBox() const { return languageBox_; }
    // "Open the Protected Area after unlocking" on the Login page: shown only
    // where the system mounts the area for the user; chose hears each change.
    void offerAreaOpening(bool chosen, std::function<void(bool open)> chose);
    QCheckBox* areaOpeningBox() const { return areaOpeningBox_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    // Roles, names and the keyboard: what makes the window usable without a mouse and by a screen reader.
    void buildAccess();
    QString caption(Control control) const;
    // A page's name in the current language (its tab's words; Login and Change Password their own).
    QString pageName(Page page) const;
    // Each page's container carries its page's name for a screen reader.
    void namePages();
    // Tells a screen reader the page that came up.
    void announcePage(Page page);
    // Tells a screen reader the knob's value (the size it gives) changed.
    void tellKnobValue();
    QString word(MessageKey key) const;
    QString driveSummary(Control privateDesc, Control privateSize, Control publicDesc, Control publicSize,
                         bool withState) const;
    // Ctrl+Tab and its kin: the next (step 1) or previous (-1) page tab that is enabled, pressed as a click.
    void stepPage(int step);
    // Arrow keys, PgUp/PgDn, Home/End on the knob; true when the key moved it.
    bool knobKey(int key);
    void onMouse(Control control, MouseEvent event, int x);
    void knobDragged(int xInKnob);
    NamedControl* named(Control control) const;
    QLineEdit* edit(Control control) const;

    EventSink sink_;
    Words words_;
    QStackedWidget* pages_ = nullptr;
    QComboBox* deviceBox_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QCheckBox* areaOpeningBox_ = nullptr;
    std::function<void(bool open)> choseAreaOpening_;
    std::array<QWidget*, kControlCount> widgets_{};
    std::map<std::string, QWidget*, std::less<>> named_;  // every widget by object name
    std::map<const QObject*, Control> editControls_;
    std::set<const QObject*> passwordBoxes_;  // the boxes that take passwords
    std::array<int, kControlCount> editTags_{};
    QPixmap background_;
    bool closing_ = false;
    bool knobHeld_ = false;
};

}  // namespace qv::ui
