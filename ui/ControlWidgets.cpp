#include "ui/ControlWidgets.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace qv::ui {

NamedControl::NamedControl(const std::string& name, QWidget* parent, MouseListener listener)
    : QLabel(parent), name_(name), listener_(std::move(listener)), colour_(QColor(0x22, 0x2b, 0x36)), disabledColour_(QColor(0xa4, 0xab, 0xb3)) {
    setObjectName(QString::fromStdString(name));
    // Captions show drive data (the hint, labels) and language files: plain
    // text, never rich text that could load pictures or links.
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    applyColour();
}

void NamedControl::setLogicEnabled(bool enabled) {
    enabled_ = enabled;
    // What lies under a disabled control receives its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    applyColour();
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

void NamedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    pressed_ = true;
    if (listener_) listener_(name_, MouseEvent::Press, event->position().toPoint().x());
}

void NamedControl::mouseMoveEvent(QMouseEvent* event) {
    if (listener_) listener_(name_, MouseEvent::Move, event->position().toPoint().x());
}

void NamedControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QLabel::mouseReleaseEvent(event);
    pressed_ = false;
    const int x = event->position().toPoint().x();
    if (listener_) listener_(name_, MouseEvent::Release, x);
    if (rect().contains(event->position().toPoint()) && listener_) listener_(name_, MouseEvent::Click, x);
}

void NamedControl::enterEvent(QEnterEvent* event) {
    if (listener_) listener_(name_, MouseEvent::Enter, event->position().toPoint().x());
}

void NamedControl::leaveEvent(QEvent*) {
    if (listener_) listener_(name_, MouseEvent::Leave, 0);
}

PictureControl::PictureControl(const std::string& name, QWidget* parent, MouseListener listener)
    : NamedControl(name, parent, std::move(listener)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
}

void PictureControl::setPicture(const QPixmap& picture, bool sizeToPicture) {
    picture_ = picture;
    setPixmap(picture);
    if (sizeToPicture && !picture.isNull()) resize(picture.deviceIndependentSize().toSize());
}

CaptionControl::CaptionControl(const std::string& name, QWidget* parent, MouseListener listener)
    : NamedControl(name, parent, std::move(listener)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

}  // namespace qv::ui
