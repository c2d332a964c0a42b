#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

class QWidget;

namespace pelmora {
class ConfirmDialog;
}

namespace pelmora::ui {

// Asks before something goes for good: the trash icon, a danger confirm
// named `action` and "Cancel" in the interface's language. `onConfirmed`
// runs only on a yes, and only while `context` is still there.
ConfirmDialog* confirmDeleteForGood(QWidget* context, const QString& action, const QString& title,
                                    const QString& message, std::function<void()> onConfirmed);
// The same question, awaited: true on a yes.
QCoro::Task<bool> askDeleteForGood(QWidget* context, QString action, QString title, QString message);

} // namespace pelmora::ui
