#include "ui/ControlAccess.h"

#include <QAccessible>
#include <QAccessibleWidget>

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

bool pressable(ControlRole role) {
    return role == ControlRole::Button || role == ControlRole::PageTab || role == ControlRole::Link;
}

class ControlAccessible final : public QAccessibleWidget {
public:
    explicit ControlAccessible(NamedControl* control) : QAccessibleWidget(control, accessibleRole(control->role())) {}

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
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && pressable(control()->role())) return control()->press();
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
