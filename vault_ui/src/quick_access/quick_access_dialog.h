#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The quick-access dialog as the panel opens it. For now a card with its
// title and a close button; the search and fill views come with the screens.
class QuickAccessDialog {
public:
    QuickAccessDialog() = delete;

    // Opens the dialog over the context's window; completes when it has
    // closed for any reason (its close button, Esc, close(), the window gone).
    static QCoro::Task<void> show(QWidget* context, rx::Container& container);
    // Closes the dialog open over the context's window; false when none is.
    static bool close(QWidget* context);
    static bool isOpen(QWidget* context);
};

} // namespace pelmora::ui
