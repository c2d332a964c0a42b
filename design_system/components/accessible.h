#pragma once

#include <QAccessible>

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
};

// Registers the factory that gives AccessibleComponents their interface.
// Idempotent; every component calls it from its constructor.
void ensureAccessibleFactory();

} // namespace pelmora
