/*
 * Lets assistive tools see a widget that mixes in AccessibleComponent as a single node. Once the
 * factory is registered, Qt offers it objects that need an accessibility interface. It wraps those
 * that are both a widget and a component, and returns null for the rest. The wrapper asks the
 * component for role, state and value at each query, and passes presses and new values back to it.
 */
#include "design_system/components/accessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace pelmora {

namespace {

class ComponentAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ComponentAccessible(QWidget* w, AccessibleComponent* c) : QAccessibleWidget(w, c->accessibleRole()), c_(c) {}

    QAccessible::Role role() const override { return c_->accessibleRole(); }

    QAccessible::State state() const override
    {
        // The widget's own state comes first, so the component can add to it or override it; the
        // disabled check below runs last and wins over both.
        QAccessible::State s = QAccessibleWidget::state();
        c_->accessibleState(s);
        // A widget switched off (or inside one) takes no input, whatever the
        // component would otherwise say: it is announced and pressed as such.
        if (!widget()->isEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }

    // The count, the lookup and the index must agree. With children hidden they give 0, null and
    // -1, so no inner part can be reached by any of the three.
    int childCount() const override { return c_->exposesChildren() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return c_->exposesChildren() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return c_->exposesChildren() ? QAccessibleWidget::indexOfChild(child) : -1;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            c_->accessiblePress();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes, the value interface sits at another address
        // than the wrapper's start, and the caller reads the returned void pointer as that
        // interface. A component without a value gives null here.
        if (type == QAccessible::ValueInterface)
            return c_->accessibleValue() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return read(&AccessibleComponent::Value::current); }
    void setCurrentValue(const QVariant& value) override
    {
        // A value that does not convert to a number, such as the text "abc", is dropped and the
        // component is not called.
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            c_->setAccessibleValue(v);
    }
    QVariant maximumValue() const override { return read(&AccessibleComponent::Value::maximum); }
    QVariant minimumValue() const override { return read(&AccessibleComponent::Value::minimum); }
    QVariant minimumStepSize() const override { return read(&AccessibleComponent::Value::step); }

private:
    // The member pointer picks which number to return. The component is asked afresh on each call,
    // and an invalid QVariant stands for no value.
    QVariant read(double AccessibleComponent::Value::* field) const
    {
        const std::optional<AccessibleComponent::Value> v = c_->accessibleValue();
        return v ? QVariant((*v).*field) : QVariant();
    }

    AccessibleComponent* c_;
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // AccessibleComponent is no QObject, so qobject_cast cannot find it; dynamic_cast crosses from
    // the QObject side to the mixin side of the same object.
    auto* component = dynamic_cast<AccessibleComponent*>(object);
    if (widget && component)
        return new ComponentAccessible(widget, component);
    return nullptr;
}

} // namespace

void ensureAccessibleFactory()
{
    // Qt keeps one process-wide list of factories; register ours once.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace pelmora
