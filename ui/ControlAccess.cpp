#include "ui/ControlAccess.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>

#include "ui/ControlWidgets.h"

namespace qv::ui {
namespace {

QAccessible::Role accessibleRole(ControlRole role) {
    switch (role) {
        case ControlRole::Button: return QAccessible::Button;
        case ControlRole::PageTab: return QAccessible::PageTab;
        case ControlRole::Link: return QAccessible::Link;
        case ControlRole::Slider: return QAccessible::Slider;
        case ControlRole::Picture:
        case ControlRole::Ornament: return QAccessible::Graphic;
        case ControlRole::Text: break;
    }
    return QAccessible::StaticText;
}

// The number in a slider's words ("1920 MB" -> 1920); none when they hold no number ("N/A").
QVariant numberIn(const QString& words) {
    qsizetype start = 0;
    while (start < words.size() && !words[start].isDigit()) ++start;
    qsizetype end = start;
    while (end < words.size() && words[end].isDigit() && end - start < 12) ++end;
    if (end == start) return {};
    return words.mid(start, end - start).toLongLong();
}

bool pressable(ControlRole role) {
    return role == ControlRole::Button || role == ControlRole::PageTab || role == ControlRole::Link;
}

class ControlAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ControlAccessible(NamedControl* control) : QAccessibleWidget(control, accessibleRole(control->role())) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The knob gives its value as a number too (the megabytes it gives), which screen readers read out.
        if (type == QAccessible::ValueInterface && control()->role() == ControlRole::Slider) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleValueInterface.
    QVariant currentValue() const override { return numberIn(control()->spokenValue()); }
    // The knob moves only as its keys (its increase and decrease actions) and the mouse move it, which keep the
    // window's split rule; a value set from outside is not one of its positions.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return numberIn(control()->spokenMaximum()); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return {}; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: {
                const QString own = widget()->accessibleName();
                return own.isEmpty() ? control()->spokenName() : own;
            }
            case QAccessible::Value: return control()->spokenValue();
            default: return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const ControlRole role = control()->role();
        // An ornament, or a caption or picture with nothing to say, is not read.
        const bool silent =
            role == ControlRole::Ornament ||
            ((role == ControlRole::Text || role == ControlRole::Picture) && text(QAccessible::Name).isEmpty());
        if (silent) state.invisible = true;
        if (!control()->logicEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        if (role == ControlRole::PageTab) {
            state.selectable = true;
            state.selected = control()->selected();
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable(control()->role()) && control()->logicEnabled()) names.prepend(pressAction());
        if (control()->role() == ControlRole::Slider && control()->logicEnabled()) {
            names << increaseAction() << decreaseAction();
        }
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && pressable(control()->role())) return control()->press();
        if (control()->role() == ControlRole::Slider && (action == increaseAction() || action == decreaseAction())) {
            // One position, as the arrow keys move the knob.
            if (!control()->logicEnabled()) return;
            QKeyEvent key(QEvent::KeyPress, action == increaseAction() ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
            QCoreApplication::sendEvent(control(), &key);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    NamedControl* control() const { return static_cast<NamedControl*>(widget()); }
};

QAccessibleInterface* controlInterface(const QString&, QObject* object) {
    // Every NamedControl is a QLabel to Qt's own interfaces; this one knows its part in the window.
    if (auto* control = dynamic_cast<NamedControl*>(object)) return new ControlAccessible(control);
    return nullptr;
}

}  // namespace

void installControlAccess() {
    static const bool installed = [] {
        QAccessible::installFactory(controlInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace qv::ui
