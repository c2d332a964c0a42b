#pragma once

// The command-line tool's write requests as the main window confirms them:
// the request, how its dialog looks, and the dialog itself.

#include "design_system/icons/zavix_icons.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

class ConfirmDialog;

struct CliConfirmRequest {
    quint64 id = 0;
    QString action; // "create", "edit", "delete" or another write
    QString summary;
    bool operator==(const CliConfirmRequest&) const = default;
};

struct CliConfirmLook {
    QString title;
    ZavixIcons icon = ZavixIcons::alert;
    bool danger = false;
};

// Title, icon and danger by the request's action (exact comparison).
CliConfirmLook cliConfirmLook(const QString& action, bool zh);
// The sentence above the summary.
QString cliConfirmMessage(bool zh);
// The summary as it may be shown: control characters other than newline and
// tab, the line and paragraph separators, and the bidi embeddings,
// overrides, isolates and marks are removed,
// so the text cannot disguise what it asks for.
QString sanitizeCliSummary(const QString& summary);

// Opens the confirmation over the context: the sentence, then the summary in a
// scrollable read-only box, "Allow" and "Deny". onResult gets true for Allow
// and false for Deny or a dismissal. Returns the card, alive until it closes.
ConfirmDialog* openCliConfirmDialog(QWidget* context, const CliConfirmRequest& request,
                                    std::function<void(bool approved)> onResult);

} // namespace pelmora
