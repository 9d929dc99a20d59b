/*
 * Turns Qt's mouse and key events on the window's pictures and captions into calls of a listener,
 * passing the control and an x position. The role and the logic's enabled flag together decide the
 * focus policy, and the flag also picks the text colour and whether the mouse reaches the widget,
 * so their setters reapply what depends on them. A key press ends in the same Click report as the
 * mouse. The picture and caption classes add how their content is set and fitted.
 */
#include "ui/ControlWidgets.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qv::ui {

NamedControl::NamedControl(std::string_view name, std::optional<Control> control, QWidget* parent,
                           MouseListener listener)
    : QLabel(parent),
      control_(control),
      listener_(std::move(listener)),
      colour_(QColor(0x22, 0x2b, 0x36)),
      disabledColour_(QColor(0xa4, 0xab, 0xb3)) {
    setObjectName(QString::fromUtf8(name.data(), qsizetype(name.size())));
    // Captions show drive data (the hint, labels) and language files: plain
    // text, never rich text that could load pictures or links.
    setTextFormat(Qt::PlainText);
    // Without tracking, Qt sends move events only while a button is held down.
    setMouseTracking(true);
    applyColour();
}

// Qt's own enabled state is not touched, so mouse, colour and focus are each switched here.
void NamedControl::setLogicEnabled(bool enabled) {
    enabled_ = enabled;
    // What lies under a disabled control receives its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    applyColour();
    applyFocusPolicy();
}

void NamedControl::setRole(ControlRole role) {
    role_ = role;
    applyFocusPolicy();
}

void NamedControl::applyFocusPolicy() {
    // A disabled control is passed over by Tab; a click never takes the focus
    // from the field the user is typing in.
    setFocusPolicy(takesFocus(role_) && enabled_ ? Qt::TabFocus : Qt::NoFocus);
}

void NamedControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    QAccessible::State changed;
    // The bits set in this event name the states that changed, not their new values. A reader asks
    // for the value itself, so selected_ must be updated before the event goes out.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QString NamedControl::spokenName() const {
    if (spokenName_) return spokenName_();
    return text();
}

void NamedControl::press() {
    if (!enabled_) return;
    // No pointer position exists here, so the middle is reported: 40 for a control 80 wide.
    report(MouseEvent::Click, width() / 2);
}

void NamedControl::keyPressEvent(QKeyEvent* event) {
    const bool pressKey =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    const bool pressable = role_ == ControlRole::Button || role_ == ControlRole::PageTab || role_ == ControlRole::Link;
    if (pressable && pressKey && event->modifiers() == Qt::NoModifier) {
        // A key held down presses once; its repeats are still accepted, so they do not travel on
        // to the parent widget.
        if (!event->isAutoRepeat()) press();
        return event->accept();
    }
    QLabel::keyPressEvent(event);
}

void NamedControl::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    // The ring is drawn in paintEvent from hasFocus(), so a change of focus needs a repaint to
    // show or remove it.
    update();
}

void NamedControl::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

void NamedControl::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Two rings, dark outside and white inside: one of them stands out at
    // least 3:1 against any colour around it (white page, grey or red button).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path: 2 pixels wide and 1 pixel in, the dark ring covers 0 to 2
    // pixels from the edge and is not cut off.
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor(0x10, 0x1c, 0x2a), 2));
    painter.drawRoundedRect(outer, 5, 5);
    painter.setPen(QPen(Qt::white, 1.5));
    // The white path lies 2.75 pixels from the edge and its pen covers 2 to 3.5, so the two rings
    // touch without a gap.
    painter.drawRoundedRect(outer.adjusted(1.75, 1.75, -1.75, -1.75), 3.5, 3.5);
}

void NamedControl::setTextColour(const QColor& colour) {
    colour_ = colour;
    applyColour();
}

void NamedControl::setDisabledColour(const QColor& colour) {
    disabledColour_ = colour;
    applyColour();
}

void NamedControl::applyColour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, enabled_ ? colour_ : disabledColour_);
    setPalette(p);
}

void NamedControl::report(MouseEvent event, int x) {
    // Decorations have no control and stay silent.
    if (listener_ && control_) listener_(*control_, event, x);
}

void NamedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    pressed_ = true;
    report(MouseEvent::Press, event->position().toPoint().x());
}

void NamedControl::mouseMoveEvent(QMouseEvent* event) { report(MouseEvent::Move, event->position().toPoint().x()); }

void NamedControl::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only when the left press began on this control.
    if (event->button() != Qt::LeftButton || !pressed_) return QLabel::mouseReleaseEvent(event);
    pressed_ = false;
    const int x = event->position().toPoint().x();
    // The listener gets Release first, and Click only if the button is let go inside. Qt keeps
    // sending the mouse here after a press, so x may be negative or beyond the width.
    report(MouseEvent::Release, x);
    if (rect().contains(event->position().toPoint())) report(MouseEvent::Click, x);
}

void NamedControl::enterEvent(QEnterEvent* event) { report(MouseEvent::Enter, event->position().toPoint().x()); }

void NamedControl::leaveEvent(QEvent*) { report(MouseEvent::Leave, 0); }

PictureControl::PictureControl(std::string_view name, std::optional<Control> control, QWidget* parent,
                               MouseListener listener)
    : NamedControl(name, control, parent, std::move(listener)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    // Pictures start as ornaments; one that says something needs setRole afterwards.
    setRole(ControlRole::Ornament);
}

void PictureControl::setPicture(const QPixmap& picture, bool sizeToPicture) {
    picture_ = picture;
    setPixmap(picture);
    // The size is in logical pixels: a 200 by 100 pixmap with a device pixel ratio of 2 makes the
    // control 100 by 50. A null picture leaves the size alone.
    if (sizeToPicture && !picture.isNull()) resize(picture.deviceIndependentSize().toSize());
}

CaptionControl::CaptionControl(std::string_view name, std::optional<Control> control, QWidget* parent,
                               MouseListener listener)
    : NamedControl(name, control, parent, std::move(listener)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

// Needs a font sized in pixels: for one sized in points pixelSize() is -1, and setCaption then
// never shrinks it.
void CaptionControl::shrinkToFit() { largestPixelSize_ = font().pixelSize(); }

void CaptionControl::setCaption(const QString& text) {
    if (largestPixelSize_ > 0) {
        constexpr int kSmallestPixelSize = 9;
        constexpr int kMargin = 6;  // keeps the caption off the button's rounded edges
        QFont fitted = font();
        // Starts from the largest size for each caption, so a short one after a long one grows
        // back. In a control 100 wide the text may take 94; if even 9 pixels is too wide, that
        // size stays. A later resize does not refit the caption.
        for (int size = largestPixelSize_; size >= kSmallestPixelSize; --size) {
            fitted.setPixelSize(size);
            if (QFontMetrics(fitted).horizontalAdvance(text) <= width() - kMargin) break;
        }
        setFont(fitted);
    }
    setText(text);
}

}  // namespace qv::ui
