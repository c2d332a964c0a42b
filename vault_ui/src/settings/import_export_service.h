#pragma once

#include "app_core/services/vault_service.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelmora::ui {

// The vault as plain CSV: the text, the number of item rows written and the
// number of live items left out because their full record could not be read.
struct PlainCsvExport {
    QString text;
    int rows = 0;
    int leftOut = 0;
};

// One CSV field: quoted, with quotes doubled, when it holds a comma, a quote,
// a CR or an LF; otherwise as it is.
QString plainCsvField(const QString& field);

// The live items (neither trashed nor archived), newest update first, each
// read in full, under the header name,url,username,password,note. Rows end
// in CR LF, the last row without one. Writes nothing.
QCoro::Task<PlainCsvExport> exportPlainCsv(VaultService& service);

} // namespace pelmora::ui
