/*
 * Supplies website icons for vault items: first from memory, then from what the favicon service
 * can give at once, and last through a detached fetch. A list passes imageFor the source from
 * sourceOf, gets a null image while nothing is at hand, and can ask again when arrived names that
 * source. images_ holds the results and requested_ the sources already sent out. showSiteIcon does
 * the same for a single BrandFavicon and keeps no cache of its own.
 */
#include "vault_ui/vault/list/item_list_site_icons.h"

#include "app_core/services/implementations/favicon_service.h"
#include "app_core/services/providers/service_providers.h"
#include "app_core/services/support/run_detached.h"

#include "design_system/icons/brand_favicon.h"

#include <QPointer>

#include <functional>

namespace pelmora::ui {

namespace {

// The parameters are taken by value, so they live in the coroutine's frame across the await; the
// owner may be deleted meanwhile and is checked afterwards.
QCoro::Task<void> fetchListSiteIcon(QPointer<ItemListSiteIcons> owner, std::shared_ptr<FaviconService> service,
                                    QString source, std::function<void(const QString&, const QImage&)> store)
{
    QCoro::Task<FaviconBytes> fetch = service->fetch(source);
    const FaviconBytes bytes = co_await fetch;
    if (!owner || !bytes)
        co_return;
    const QImage image = QImage::fromData(*bytes);
    if (!image.isNull())
        store(source, image);
}

} // namespace

ItemListSiteIcons::ItemListSiteIcons(rx::Container& container, QObject* parent)
    : QObject(parent), container_(container)
{
}

ItemListSiteIcons::~ItemListSiteIcons() = default;

QString ItemListSiteIcons::sourceOf(const VaultItem& item)
{
    const bool passkey = item.isPasskey();
    if (!passkey && item.kind() != ItemKind::login)
        return {};
    // The first address wins unless it is blank; then a passkey falls back to its rp id and a
    // login to its host.
    if (!item.urls().isEmpty() && !item.urls().front().trimmed().isEmpty())
        return item.urls().front().trimmed();
    const std::optional<QString> fallback = passkey ? item.passkeyRpId() : item.host();
    return fallback.value_or(QString()).trimmed();
}

std::shared_ptr<FaviconService> ItemListSiteIcons::service()
{
    try {
        return container_.read(faviconServiceProvider);
    } catch (...) {
        return {}; // no icon service: letter tiles only
    }
}

QImage ItemListSiteIcons::imageFor(const QString& source)
{
    if (source.isEmpty())
        return {};
    if (const auto it = images_.constFind(source); it != images_.constEnd())
        return *it;
    // A source stays in requested_ even when its fetch brings nothing, so repeated paints do not
    // repeat the request.
    if (requested_.contains(source))
        return {};
    const std::shared_ptr<FaviconService> icons = service();
    if (!icons)
        return {};
    if (const FaviconBytes bytes = icons->peek(source)) {
        const QImage image = QImage::fromData(*bytes);
        images_.insert(source, image);
        return image;
    }
    requested_.insert(source);
    QPointer<ItemListSiteIcons> self(this);
    auto store = [self](const QString& key, const QImage& image) {
        if (!self)
            return;
        // Stored before the signal, so a listener that calls imageFor at once gets the image.
        self->images_.insert(key, image);
        emit self->arrived(key);
    };
    runDetached(fetchListSiteIcon(self, icons, source, store), container_.read(loggerProvider),
                QStringLiteral("List site icon: "));
    return {};
}

// Unlike sourceOf, this looks at neither the item's kind nor its passkey id.
QString siteIconKey(const VaultItem& item)
{
    if (!item.urls().isEmpty() && !item.urls().front().trimmed().isEmpty())
        return item.urls().front().trimmed();
    return item.host().value_or(QString()).trimmed();
}

void showSiteIcon(BrandFavicon* mark, rx::Container& container, const QString& key)
{
    if (!mark || key.isEmpty())
        return;
    std::shared_ptr<FaviconService> service;
    try {
        service = container.read(faviconServiceProvider);
    } catch (...) {
        return; // no icon service: the letter tile stays
    }
    if (!service)
        return;
    if (const FaviconBytes bytes = service->peek(key)) {
        mark->setBytes(*bytes);
        return;
    }
    // The lambda captures nothing: its arguments are kept in the coroutine's frame, while captures
    // would die with the temporary lambda at the first suspension.
    runDetached(
        [](QPointer<BrandFavicon> target, std::shared_ptr<FaviconService> icons, QString source) -> QCoro::Task<void> {
            QCoro::Task<FaviconBytes> fetch = icons->fetch(source);
            const FaviconBytes bytes = co_await fetch;
            if (target && bytes)
                target->setBytes(*bytes);
        }(QPointer<BrandFavicon>(mark), service, key),
        container.read(loggerProvider), QStringLiteral("Site icon: "));
}

} // namespace pelmora::ui
