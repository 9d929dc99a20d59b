#pragma once
// The two kinds of named controls of the window: pictures and labels. Those
// that are controls of the window logic report clicks and the mouse entering
// and leaving to one listener, by control; the window's own decorations and
// the dialogs' pictures report nothing.
// A disabled label lets the mouse through to what lies under it (a button's
// picture keeps reacting), and greys its text.
#include <functional>
#include <optional>
#include <string>

#include <QLabel>
#include <QPixmap>

#include "app/Control.h"

namespace qv::ui {

enum class MouseEvent { Click, Enter, Leave, Press, Move, Release };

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyColour();
    void report(MouseEvent event, int x);

    std::optional<Control> control_;
    MouseListener listener_;
    int tag_ = 0;
    bool enabled_ = true;
    bool pressed_ = false;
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
