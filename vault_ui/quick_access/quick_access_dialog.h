#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The quick-access panel's whole interface: search over the cached items with
// the front-most app's items first, "/" commands, a detail pane whose cards
// copy, and an unlock card while the vault is locked.
class QuickAccessDialog {
public:
    QuickAccessDialog() = delete;

    // Opens the dialog over the context's window; completes when it has
    // closed for any reason (Esc, a copy, a command, close(), the window gone).
    static QCoro::Task<void> show(QWidget* context, rx::Container& container);
    // Closes the dialog open over the context's window; false when none is.
    static bool close(QWidget* context);
    static bool isOpen(QWidget* context);
};

} // namespace pelmora::ui
