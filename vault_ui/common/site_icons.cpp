/*
 * Finds site icons by key, for the item list's rows and for single marks. Both paths ask the
 * service's memory with peek() first and start a detached fetch only on a miss, whose bytes come
 * back through a callback tied to the life of the receiving object. The list also keeps decoded
 * images and the set of sources it has asked for, so repainting neither decodes nor fetches again.
 */
#include "vault_ui/common/site_icons.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"

#include "design_system/icons/brand_favicon.h"

#include <QPointer>

#include <functional>

namespace pelmora::ui {

namespace {

std::shared_ptr<FaviconService> siteIconService(rx::Container& container)
{
    try {
        return container.read(faviconServiceProvider);
    } catch (...) {
        return {}; // no icon service: letter tiles only
    }
}

// Fetches one source and hands its bytes on while the owner still stands; a
// miss hands nothing, so the letter tile stays.
void fetchSiteIcon(rx::Container& container, std::shared_ptr<FaviconService> service, QString source,
                   QPointer<QObject> owner, std::function<void(const QByteArray&)> deliver)
{
    // The lambda captures nothing and takes its values as parameters, because a coroutine keeps
    // its parameters in its own frame, while captures would go with the lambda object.
    runDetached(
        [](std::shared_ptr<FaviconService> icons, QString key, QPointer<QObject> target,
           std::function<void(const QByteArray&)> hand) -> QCoro::Task<void> {
            QCoro::Task<FaviconBytes> fetch = icons->fetch(key);
            const FaviconBytes bytes = co_await fetch;
            // The owner is tested after the wait, as it may have been destroyed meanwhile; the
            // callbacks use raw pointers to it and rely on this test.
            if (target && bytes)
                hand(*bytes);
        }(std::move(service), std::move(source), std::move(owner), std::move(deliver)),
        container.read(loggerProvider), QStringLiteral("Site icon: "));
}

} // namespace

ItemListSiteIcons::ItemListSiteIcons(rx::Container& container, QObject* parent)
    : QObject(parent), container_(container)
{
}

ItemListSiteIcons::~ItemListSiteIcons() = default;

QString ItemListSiteIcons::sourceOf(const VaultItem& item)
{
    if (!item.isPasskey() && item.kind() != ItemKind::login)
        return {};
    return siteIconKey(item);
}

QImage ItemListSiteIcons::imageFor(const QString& source)
{
    if (source.isEmpty())
        return {};
    if (const auto it = images_.constFind(source); it != images_.constEnd())
        return *it;
    // A source still being fetched, or one whose fetch brought no usable image, ends here with a
    // null image, so it is not fetched again by this object.
    if (requested_.contains(source))
        return {};
    const std::shared_ptr<FaviconService> icons = siteIconService(container_);
    if (!icons)
        return {};
    if (const FaviconBytes bytes = icons->peek(source)) {
        const QImage image = QImage::fromData(*bytes);
        images_.insert(source, image);
        return image;
    }
    // Marked before the fetch starts, so a repaint during the wait does not start a second one.
    requested_.insert(source);
    fetchSiteIcon(container_, icons, source, this, [this, source](const QByteArray& bytes) {
        const QImage image = QImage::fromData(bytes);
        if (image.isNull())
            return;
        images_.insert(source, image);
        emit arrived(source);
    });
    return {};
}

QString siteIconKey(const VaultItem& item)
{
    // Only the first URL counts: if it is blank, the fallback is used even when a later URL is
    // filled in.
    if (!item.urls().isEmpty() && !item.urls().front().trimmed().isEmpty())
        return item.urls().front().trimmed();
    const std::optional<QString> fallback = item.isPasskey() ? item.passkeyRpId() : item.host();
    return fallback.value_or(QString()).trimmed();
}

void showSiteIcon(BrandFavicon* mark, rx::Container& container, const QString& key)
{
    if (!mark || key.isEmpty())
        return;
    const std::shared_ptr<FaviconService> service = siteIconService(container);
    if (!service)
        return;
    if (const FaviconBytes bytes = service->peek(key)) {
        mark->setBytes(*bytes);
        return;
    }
    fetchSiteIcon(container, service, key, mark, [mark](const QByteArray& bytes) { mark->setBytes(bytes); });
}

} // namespace pelmora::ui
