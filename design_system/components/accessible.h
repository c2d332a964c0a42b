#pragma once

#include <QAccessible>

#include <optional>

namespace pelmora {

// Mixed into components that announce themselves as one accessibility node
// (a button, a check box, a switch) with their inner parts hidden.
class AccessibleComponent {
public:
    virtual ~AccessibleComponent() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    // Adds checked, checkable or disabled to the widget's state.
    virtual void accessibleState(QAccessible::State& state) const = 0;
    // The press action of assistive tools; false when nothing happens.
    virtual bool accessiblePress() { return false; }
    virtual bool exposesChildren() const { return false; }

    // A component that holds a number (a slider) tells its value and range;
    // a component without one has no value interface.
    struct Value {
        double current = 0;
        double minimum = 0;
        double maximum = 0;
        double step = 0;
    };
    virtual std::optional<Value> accessibleValue() const { return std::nullopt; }
    // A value set by an assistive tool, as if the person had moved the control.
    virtual void setAccessibleValue(double) {}
};

// Registers the factory that gives AccessibleComponents their interface.
// Idempotent; every component calls it from its constructor.
void ensureAccessibleFactory();

} // namespace pelmora
