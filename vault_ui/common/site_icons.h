#pragma once

#include "app_core/models/vault_item.h"
#include "platform/rx/rx.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace pelmora {
class BrandFavicon;
class FaviconService;
}

namespace pelmora::ui {

// The site icons of the list's rows. The delegate asks while it paints, so
// only rows on screen are ever fetched: the memory cache answers at once,
// anything else is fetched once and `arrived` asks for a repaint.
class ItemListSiteIcons : public QObject {
    Q_OBJECT
public:
    ItemListSiteIcons(rx::Container& container, QObject* parent = nullptr);
    ~ItemListSiteIcons() override;

    // What a row's icon is asked for: the site icon key of a login or a
    // passkey; empty for any other item.
    static QString sourceOf(const VaultItem& item);

    // The decoded icon, or a null image while it is missing (the row draws
    // its letter tile); starts the fetch the first time a source is asked.
    QImage imageFor(const QString& source);
    // Sources asked of the service so far (tests).
    const QSet<QString>& requested() const { return requested_; }

signals:
    void arrived(const QString& source);

private:
    rx::Container& container_;
    QHash<QString, QImage> images_;
    QSet<QString> requested_;
};

// The one key a site icon is fetched and cached by, wherever it is drawn:
// the first URL, else the relying party of a passkey or the host of a login,
// trimmed; empty when there is none.
QString siteIconKey(const VaultItem& item);

// Puts the icon for `key` on the mark: at once when the icon service's memory
// holds it, else when its fetch answers (while the mark still stands). The
// mark keeps its letter tile for an empty key or no icon.
void showSiteIcon(BrandFavicon* mark, rx::Container& container, const QString& key);

} // namespace pelmora::ui
