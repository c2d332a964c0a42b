#pragma once

// The plain CSV export of the vault: the header "name,url,username,password,
// note", then one row per live item (neither trashed nor archived), newest
// update first, each read in full from the vault service. Rows end with CR LF,
// the last without one; a field holding a comma, a double quote, CR or LF is
// quoted with its double quotes doubled. A name, url, username or note that
// begins with "=", "+", "-" or "@" is written after a "'" so a spreadsheet
// does not run it as a formula; a password is written exactly. The text is
// returned, not written.

#include "app_core/services/vault/vault_service.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelmora {

struct PlainCsvExport {
    QString text;
    int rows = 0;     // item rows written
    int leftOut = 0;  // live items whose full record could not be read
    bool operator==(const PlainCsvExport&) const = default;
};

// Awaits each item's full record before asking for the next; failures of the
// vault service other than a missing item reach the caller.
QCoro::Task<PlainCsvExport> exportPlainCsv(VaultService& service);

// One field as the export writes it.
QString plainCsvField(const QString& value);
// A field other than the password: a leading formula sign gets a "'" first.
QString plainCsvTextField(const QString& value);

} // namespace pelmora
