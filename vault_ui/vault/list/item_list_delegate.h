#pragma once

#include "app_core/models/vault_item.h"

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <array>

namespace pelmora {
class ThemedWidget;
}

namespace pelmora::ui {

class ItemListModel;
class ItemListSiteIcons;
class RowEntrance;

// Paints the list's rows; hover and selection are kept by item id, so a
// new model keeps them on the same items.
// The theme colours a row's content is painted with, and the brightness.
using ItemListRowColours = std::array<QRgb, 8>;

class ItemListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 52;
    static constexpr int kRowGap = 1;
    static constexpr int kHeaderHeight = 32;

    ItemListDelegate(const ItemListModel* model, ThemedWidget* themeSource, QObject* parent = nullptr);

    void setSelectedId(const QString& id) { selectedId_ = id; }
    void setHoveredId(const QString& id) { hoveredId_ = id; }
    void setQuery(const QString& query) { query_ = query; }
    // Where logins and passkeys find their site icons; none: letter tiles.
    void setSiteIcons(ItemListSiteIcons* icons) { siteIcons_ = icons; }
    // The rows' entrance motion; none: rows are painted at rest.
    void setEntrance(RowEntrance* entrance) { entrance_ = entrance; }
    const QString& selectedId() const { return selectedId_; }
    const QString& hoveredId() const { return hoveredId_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Painted rows kept for reuse while scrolling, in bytes of pixels.
    static constexpr qsizetype kRowImageCacheBytes = 12 * 1024 * 1024;

private:
    // A row's painted content (all but hover and selection), valid while
    // everything it was painted from is the same.
    struct RowImage {
        VaultItem item;  // the very record (records never change in place)
        QString query;
        qreal width = 0;
        qreal dpr = 1;
        qint64 iconKey = 0;
        ItemListRowColours colours{};
        QPixmap pixmap;
    };

    void paintItemContent(QPainter& p, const QRectF& row, const VaultItem& item, const QImage& icon) const;
    ItemListRowColours coloursKey() const;

    const ItemListModel* model_;
    QPointer<ThemedWidget> theme_;
    ItemListSiteIcons* siteIcons_ = nullptr; // owned by the panel, which outlives the view
    RowEntrance* entrance_ = nullptr;        // likewise
    QString selectedId_;
    QString hoveredId_;
    QString query_;
    mutable QCache<QString, RowImage> rowImages_{kRowImageCacheBytes};
};

} // namespace pelmora::ui
