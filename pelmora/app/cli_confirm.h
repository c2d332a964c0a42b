#pragma once

// The command-line tool's write requests as the main window confirms them:
// the request, how its dialog looks, and the dialog itself.

#include "design_system/icons/zavix_icons.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

class ConfirmDialog;

// One change of the write: the field and its new value as shown (quoted
// and escaped by the core); none for a secret.
struct CliConfirmChange {
    QString field;
    std::optional<QString> value;
    bool operator==(const CliConfirmChange&) const = default;
};

struct CliConfirmRequest {
    quint64 id = 0;
    QString action; // "create", "edit", "delete" or another write
    QString summary; // the core's English wording
    // Who asks: "cli", "assistant" or "extension"; anything else is named
    // as a program on this computer.
    QString requester;
    // The summary's parts, for wording it in Chinese; without a kind the
    // core's summary is shown as it is.
    QString kind;
    QString title;
    QString itemId;
    QList<CliConfirmChange> changes;
    bool operator==(const CliConfirmRequest&) const = default;
};

// The person's answer; "deny until locked" also refuses every later write
// of the same requester until the vault locks.
enum class CliConfirmAnswer { allow, deny, denyUntilLock };

struct CliConfirmLook {
    QString title;
    ZavixIcons icon = ZavixIcons::alert;
    bool danger = false;
};

// Title, icon and danger by the request's action (exact comparison).
CliConfirmLook cliConfirmLook(const QString& action, bool zh);
// The sentence above the summary, naming who asks.
QString cliConfirmMessage(const QString& requester, bool zh);
// The summary in the interface language: the core's own wording in English,
// and in Chinese one built from the request's parts (the core's wording when
// it has none).
QString cliConfirmSummary(const CliConfirmRequest& request, bool zh);
// The summary as it may be shown: control characters other than newline and
// tab, the line and paragraph separators, and the bidi embeddings,
// overrides, isolates and marks are removed,
// so the text cannot disguise what it asks for.
QString sanitizeCliSummary(const QString& summary);

// Opens the confirmation over the context: the sentence, then the summary in a
// scrollable read-only box, "Allow", "Deny until locked" and "Deny". Deny
// has the focus; the other two open disabled, and whoever opens the dialog
// enables them (armCliConfirmAllow) once the person has had time to see it,
// so keys typed for something else cannot approve it. A dismissal denies.
// Returns the card, alive until it closes.
ConfirmDialog* openCliConfirmDialog(QWidget* context, const CliConfirmRequest& request,
                                    std::function<void(CliConfirmAnswer answer)> onResult);
// Makes the dialog's Allow and "Deny until locked" take clicks and keys.
void armCliConfirmAllow(ConfirmDialog* dialog);

} // namespace pelmora
