/*
 * Opens addresses in the system's default handler, or in a launcher installed for the window.
 * openExternalLink sends the typed text through externalLinkTarget, which adds a missing scheme
 * and filters the others, then through launch, and shows a toast on failure. launchExternalUrl
 * takes a ready QUrl and skips both the filter and the toast.
 */
#include "vault_ui/utils/link_opener.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/toasts.h"

#include <QDesktopServices>
#include <QWidget>

namespace pelmora::ui {

namespace {

// Holds a window's replacement launcher.
class LauncherHolder : public QObject {
public:
    LauncherHolder(QObject* window, LinkLauncher launcher) : QObject(window), launcher_(std::move(launcher))
    {
        // holderOf searches by this name, so the two strings must stay equal. The window is the
        // parent and deletes the holder with itself.
        setObjectName(QStringLiteral("pelmoraLinkLauncher"));
    }
    const LinkLauncher& launcher() const { return launcher_; }

private:
    LinkLauncher launcher_;
};

LauncherHolder* holderOf(QWidget* ctx)
{
    if (!ctx)
        return nullptr;
    // ctx may be a nested widget, while the holder sits directly on its top-level window.
    return ctx->window()->findChild<LauncherHolder*>(QStringLiteral("pelmoraLinkLauncher"),
                                                     Qt::FindDirectChildrenOnly);
}

bool isSchemeChar(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    if (first)
        return letter;
    return letter || (u >= u'0' && u <= u'9') || u == u'+' || u == u'.' || u == u'-';
}

// The scheme the text names, lower-cased, or empty when it names none.
// "host:8080/x" is a host with a port, not a scheme.
QString schemeOf(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    for (qsizetype i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0))
            return {};
    // In example.com:8080/x the part before the colon could pass as a scheme, but digits up to the
    // slash mark a port, so no scheme is reported and https is added later.
    if (!text.mid(colon, 3).startsWith(QStringLiteral("://"))) {
        qsizetype end = colon + 1;
        while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
            ++end;
        if (end > colon + 1 && (end == text.size() || text[end] == QLatin1Char('/')))
            return {};
    }
    return text.left(colon).toLower();
}

bool launch(QWidget* ctx, const QUrl& url)
{
    if (LauncherHolder* holder = holderOf(ctx))
        return holder->launcher()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

QUrl externalLinkTarget(const QString& address, LinkScope scope, QString* opened)
{
    QString text = address.trimmed();
    const QString scheme = schemeOf(text);
    if (scheme.isEmpty())
        text.prepend(QStringLiteral("https://"));
    // Set before any rejection, so the failure toast can name the address.
    if (opened)
        *opened = text;
    const bool web = scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool mail = scheme == QLatin1String("mailto") && scope == LinkScope::note;
    if (!web && !mail)
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    // Validity alone does not ensure a host: https:/x has only a path.
    if (web && url.host().isEmpty())
        return {};
    if (mail && url.path().isEmpty())
        return {};
    return url;
}

bool openExternalLink(QWidget* ctx, const QString& address, LinkScope scope)
{
    // Blank text fails quietly, without a toast.
    if (address.trimmed().isEmpty())
        return false;
    QString opened;
    const QUrl url = externalLinkTarget(address, scope, &opened);
    bool ok = false;
    if (url.isValid()) {
        try {
            ok = launch(ctx, url);
        } catch (...) {
            ok = false; // a launcher that throws opened nothing
        }
    }
    if (!ok)
        showFailureToast(ctx, pick(ctx, QStringLiteral("Could not open: ") + opened,
                                   QStringLiteral("无法打开:") + opened));
    return ok;
}

bool launchExternalUrl(QWidget* ctx, const QUrl& url)
{
    return url.isValid() && launch(ctx, url);
}

void installLinkLauncher(QWidget* window, LinkLauncher launcher)
{
    if (!window)
        return;
    // The old holder goes first, or holderOf could still find it.
    delete holderOf(window);
    new LauncherHolder(window->window(), std::move(launcher));
}

} // namespace pelmora::ui
