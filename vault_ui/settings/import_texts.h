#pragma once
// The texts of an import or export: a failure's one line, an outcome and its details.

#include "app_core/services/import_export/import_service.h"

#include <QString>
#include <QStringList>

#include <exception>

class QWidget;

namespace pelmora::ui {

// The one-line text of a failed action, by the error's kind; a refused input
// keeps the core's reason after the fixed text.
QString humanizeImportError(const QWidget* ctx, std::exception_ptr error);

// "<source>: <imported> imported / <skipped> skipped" and its tone.
QString importOutcomeText(const QWidget* ctx, const QString& source, const ImportOutcome& outcome);
// The details list: the first 50 as "• <message>", then the omitted count.
QStringList importDetailLines(const QWidget* ctx, const QStringList& messages);

} // namespace pelmora::ui
