#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

class AppLocalizations;

// The printable Emergency Kit page in the marker's language. Every inserted
// value is HTML-escaped. `linuxDataDir` is the data folder named beside the
// macOS and Windows ones.
QString buildEmergencyKitHtml(const QString& productName, const QString& fingerprint, const QDate& date,
                              const AppLocalizations& l10n, const QString& recoveryKey, const QString& linuxDataDir);

// The data folder in effect ($PELMORA_DATA_DIR, else $XDG_DATA_HOME/pelmora,
// else ~/.local/share/pelmora), written with "~" for the home folder.
QString kitDataDirectory();

// The kit for the signed-in account in the language of `ctx`: its fingerprint
// ("—" when there is none), today's date from the container's clock. A failed
// fingerprint lookup reaches the caller.
QCoro::Task<QString> buildKitForCurrentAccount(QWidget* ctx, rx::Container& container, QString recoveryKey);

} // namespace pelmora::ui
