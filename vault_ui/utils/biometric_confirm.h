#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The confirmation in front of revealing, exporting and destructive actions.
// With biometrics available and biometric unlock on, the system prompt shows
// the reason and decides (a failing check is false). Otherwise the master
// password is asked for in a dialog and checked by the vault core. True only
// when the person was verified; a cancelled prompt or dialog is false. A
// failing capability query is raised to the caller.
QCoro::Task<bool> requireBiometricConfirm(QWidget* ctx, rx::Container& container, QString reason);

} // namespace pelmora::ui
