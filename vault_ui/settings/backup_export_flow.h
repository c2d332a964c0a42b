#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The two exports: the encrypted backup (.qzvault), sealed with a password
// typed twice, and the plain CSV after a warning. Each asks the person's own
// confirmation first, saves where they choose and says where it went. A
// failure is thrown to the caller.
class BackupExportFlow {
public:
    // Dialogs and pickers open over `host`; the flow stops at the next step
    // once it is gone.
    BackupExportFlow(rx::Container& container, QPointer<QWidget> host);

    QCoro::Task<void> exportEncrypted();
    QCoro::Task<void> exportPlainCsv();

private:
    rx::Container& container_;
    QPointer<QWidget> host_;
};

} // namespace pelmora::ui
