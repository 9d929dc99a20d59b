#pragma once
// The two kinds of named controls of the window: pictures and labels. Those
// that are controls of the window logic report clicks and the mouse entering
// and leaving to one listener, by control; the window's own decorations and
// the dialogs' pictures report nothing.
// A disabled label lets the mouse through to what lies under it (a button's
// picture keeps reacting), and greys its text.
// The controls a user works (the button captions, the page tabs, the link and
// the slider's knob) also take the keyboard focus, show a focus ring and are
// pressed with Enter or Space; each control tells a screen reader what it is
// (ui/ControlAccess.h).
#include <functional>
#include <optional>
#include <string>

#include <QLabel>
#include <QPixmap>

#include "app/Control.h"

namespace qv::ui {

enum class MouseEvent { Click, Enter, Leave, Press, Move, Release };

// What a control is to the keyboard and to a screen reader.
enum class ControlRole {
    Text,      // a caption: static text named by what it says
    Picture,   // a picture that says something: named by what it shows
    Ornament,  // a picture that repeats what a caption says, or adorns: left out for a screen reader
    Button,    // pressed by Enter or Space
    PageTab,   // one of the tab strip's page tabs
    Link,      // a caption clicked like a link
    Slider,    // the Setup Area knob: moved by the arrow keys (MainWindow)
};

constexpr bool takesFocus(ControlRole role) {
    return role == ControlRole::Button || role == ControlRole::PageTab || role == ControlRole::Link ||
           role == ControlRole::Slider;
}

// Mouse events of a control; x is the position inside the control.
using MouseListener = std::function<void(Control control, MouseEvent event, int x)>;

class NamedControl : public QLabel {
public:
    // name: the widget's object name; control: the control of the window
    // logic it is, nullopt for a picture or caption of the front end's own.
    NamedControl(std::string_view name, std::optional<Control> control, QWidget* parent, MouseListener listener);

    std::optional<Control> control() const { return control_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // The enabled state the window logic set; independent of Qt's own.
    bool logicEnabled() const { return enabled_; }
    void setLogicEnabled(bool enabled);
    void setTextColour(const QColor& colour);
    // The text colour while disabled (grey by default; lighter on a button).
    void setDisabledColour(const QColor& colour);

    ControlRole role() const { return role_; }
    // A control that takes input also takes the focus while it is enabled.
    void setRole(ControlRole role);
    // What a screen reader says for the control (its caption unless a source is given).
    QString spokenName() const;
    void setSpokenName(std::function<QString()> source) { spokenName_ = std::move(source); }
    // The value a slider reads out (the size it gives).
    QString spokenValue() const { return spokenValue_ ? spokenValue_() : QString(); }
    void setSpokenValue(std::function<QString()> source) { spokenValue_ = std::move(source); }
    // The largest value a slider can give, in words whose number counts ("Device Capacity in total: 4092 MB").
    QString spokenMaximum() const { return spokenMaximum_ ? spokenMaximum_() : QString(); }
    void setSpokenMaximum(std::function<QString()> source) { spokenMaximum_ = std::move(source); }
    // A page tab is selected while its page is up; a screen reader hears of the change.
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    // Runs the control as a click would (Enter, Space, a screen reader's press).
    void press();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyColour();
    void applyFocusPolicy();
    void report(MouseEvent event, int x);

    std::optional<Control> control_;
    MouseListener listener_;
    int tag_ = 0;
    bool enabled_ = true;
    bool pressed_ = false;
    bool selected_ = false;
    ControlRole role_ = ControlRole::Text;
    std::function<QString()> spokenName_;
    std::function<QString()> spokenValue_;
    std::function<QString()> spokenMaximum_;
    QColor colour_;
    QColor disabledColour_;
};

// A picture shown at its own size from the top left: narrowing the control
// shows only the left part of the picture, as a drive's red share does.
class PictureControl final : public NamedControl {
public:
    PictureControl(std::string_view name, std::optional<Control> control, QWidget* parent, MouseListener listener);
    void setPicture(const QPixmap& picture, bool sizeToPicture);
    const QPixmap& picture() const { return picture_; }

private:
    QPixmap picture_;
};

// A caption with a transparent background, laid over pictures and pages.
class CaptionControl final : public NamedControl {
public:
    CaptionControl(std::string_view name, std::optional<Control> control, QWidget* parent, MouseListener listener);
    // From now on a caption too wide for the control is shown in a smaller
    // font (down to 9 pixels) instead of being cut; the current font is the largest.
    void shrinkToFit();
    void setCaption(const QString& text);

private:
    int largestPixelSize_ = 0;  // 0: captions keep the font as it is
};

}  // namespace qv::ui
