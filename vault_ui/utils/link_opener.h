#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace pelmora::ui {

// Where a link comes from: web addresses of items, or the text of a note,
// whose links may also write an e-mail.
enum class LinkScope { web, note };

// Opens http and https addresses in the system browser (mailto too for
// notes). An address without a scheme is taken as https. Anything else
// (javascript:, file:, other programs' schemes) opens nothing and shows a
// failure toast, as does a launcher that refuses. True when it opened.
bool openExternalLink(QWidget* ctx, const QString& address, LinkScope scope = LinkScope::web);

// The address openExternalLink would hand the launcher, or an invalid URL
// when it refuses the address. `opened` is the text as it would be opened
// (with "https://" put in front when it had no scheme).
QUrl externalLinkTarget(const QString& address, LinkScope scope, QString* opened = nullptr);

// Hands an address already checked by externalLinkTarget to the window's
// launcher; false when it refused. Shows nothing.
bool launchExternalUrl(QWidget* ctx, const QUrl& url);

// Tests replace the system launcher of one window; the launcher lives as
// long as the window.
using LinkLauncher = std::function<bool(const QUrl&)>;
void installLinkLauncher(QWidget* window, LinkLauncher launcher);

} // namespace pelmora::ui
