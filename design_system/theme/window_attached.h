#pragma once

#include <QVariant>
#include <QWidget>

namespace pelmora {

// The object of type T that the widget or its nearest ancestor carries under
// the property (how a window hands its theme or bridge down), or null.
template<typename T>
T* nearestAttached(const QWidget* widget, const char* property)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* found = qobject_cast<T*>(w->property(property).value<QObject*>()))
            return found;
    }
    return nullptr;
}

} // namespace pelmora
