#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// Restores an encrypted backup (.qzvault): pick the file, ask the password
// set when it was exported, hand both to the vault. A failure is thrown to
// the caller; a wrong password is said as the backup's own.
class BackupRestoreFlow {
public:
    // Dialogs and pickers open over `host`; the flow stops at the next step
    // once it is gone.
    BackupRestoreFlow(rx::Container& container, QPointer<QWidget> host);

    // How many items the backup restored, told while the host is shown.
    std::function<void(int restored)> onRestored;

    QCoro::Task<void> run();

private:
    rx::Container& container_;
    QPointer<QWidget> host_;
};

} // namespace pelmora::ui
