#pragma once
// What the import and export flows share: their dialogs' parts and the
// confirmations asked before a secret leaves the vault.

#include "vault_ui/common/settings_dialog.h"

#include "design_system/components/confirm_dialog.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {
class ZavixInput;
}

namespace pelmora::ui {

class SettingsDialogBody;

// A masked input of a dialog, typing into a controller of its own.
ZavixInput* dialogPasswordInput(QWidget* parent, const QString& name, const QString& hint);
// A dialog body opening with a note.
SettingsDialogBody* dialogNoteBody(const QString& name, const QString& note);

// Completes with nothing when the dialog closes unanswered.
template <typename T>
void answerOnClose(SettingsDialog* dialog, async::Completer<std::optional<T>> answer)
{
    QObject::connect(dialog, &SettingsDialog::closed, dialog, [answer] { answer.complete(std::nullopt); });
}

// Asks for the user's own confirmation before a secret leaves the vault; a
// refusal is said in a toast.
QCoro::Task<bool> confirmExportIdentity(QWidget* page, rx::Container& c, QString reason);

// A warning the user accepts, then their own confirmation under the
// warning's title; false when either is declined or the page has gone.
QCoro::Task<bool> warnThenConfirmIdentity(QWidget* page, rx::Container& c, ConfirmDialog::Options options,
                                          QString confirmLabel, QString body, QString title);

} // namespace pelmora::ui
