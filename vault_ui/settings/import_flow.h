#pragma once

#include "app_core/services/import_export/import_service.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora::ui {

// The formats another password manager exports that an import reads.
enum class ImportSource { chromeCsv, lastPass, bitwarden, onePux, onePif, kdbx };

// One import from another password manager: pick the file (the folder of a
// 1Password 7 export), ask what opens a KeePass database, read it within its
// limit and hand it to the import service. A failure is thrown to the caller.
class ImportFlow {
public:
    // Dialogs and pickers open over `host`; the flow stops at the next step
    // once it is gone. The file is read on a worker; if the host goes or the
    // vault locks meanwhile, nothing of it is imported.
    ImportFlow(rx::Container& container, QPointer<QWidget> host);

    // The outcome of an import that ran, told while the host is shown, under
    // the name the outcome is reported by ("Chrome" for Safari's CSV too).
    std::function<void(const QString& source, const ImportOutcome& outcome)> onImported;

    QCoro::Task<void> run(ImportSource source);

private:
    // Reads the file and imports it; none when no longer wanted once read.
    using ReadAndImport = std::function<QCoro::Task<std::optional<ImportOutcome>>(
        std::shared_ptr<ImportService>, QString path, std::function<bool()> wanted)>;
    // The common import: pick a file by the filter, read and import it.
    QCoro::Task<void> importFile(QString label, QStringList extensions, QString source, ReadAndImport read);
    QCoro::Task<void> import1Pif();
    QCoro::Task<void> importKdbx();
    QCoro::Task<void> finish(QString source, QCoro::Task<std::optional<ImportOutcome>> importing);
    // Whether the import is still wanted: the host shown, no lock since the flow began.
    std::function<bool()> stillWanted() const;

    rx::Container& container_;
    QPointer<QWidget> host_;
    std::shared_ptr<bool> lockedMeanwhile_;
    rx::Subscription lockWatch_;
};

} // namespace pelmora::ui
