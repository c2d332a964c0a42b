#pragma once

#include "app_core/services/import_export/import_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The formats another password manager exports that an import reads.
enum class ImportSource { chromeCsv, lastPass, bitwarden, onePux, onePif, kdbx };

// One import from another password manager: pick the file (the folder of a
// 1Password 7 export), ask what opens a KeePass database, read it within its
// limit and hand it to the import service. A failure is thrown to the caller.
class ImportFlow {
public:
    // Dialogs and pickers open over `host`; the flow stops at the next step
    // once it is gone.
    ImportFlow(rx::Container& container, QPointer<QWidget> host);

    // The outcome of an import that ran, told while the host is shown, under
    // the name the outcome is reported by ("Chrome" for Safari's CSV too).
    std::function<void(const QString& source, const ImportOutcome& outcome)> onImported;

    QCoro::Task<void> run(ImportSource source);

private:
    using ReadAndImport = std::function<QCoro::Task<ImportOutcome>(ImportService&, const QString& path)>;
    // The common import: pick a file by the filter, read and import it.
    QCoro::Task<void> importFile(QString label, QStringList extensions, QString source, ReadAndImport read);
    QCoro::Task<void> import1Pif();
    QCoro::Task<void> importKdbx();
    QCoro::Task<void> finish(QString source, QCoro::Task<ImportOutcome> importing);

    rx::Container& container_;
    QPointer<QWidget> host_;
};

} // namespace pelmora::ui
