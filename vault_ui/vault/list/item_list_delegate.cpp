/*
 * Paints the rows of the item list: section headers directly, items through a cache of rendered
 * images. paint() draws the selection or hover fill, then reuses the item's image or has
 * paintItemContent() render a new one. The cached image is valid only while the item, query,
 * width, pixel ratio, icon and colours are the ones it was made with, so whatever
 * paintItemContent() comes to depend on must also join that comparison. The entrance effect acts
 * on the painter and leaves the images alone.
 */
#include "vault_ui/vault/list/item_list_delegate.h"
#include "app_core/models/ai_marker.h"

#include "vault_ui/common/site_icons.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/row_entrance.h"

#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/radius_tokens.h"

#include <QFontMetricsF>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelmora::ui {

namespace {

constexpr qreal kSideInset = 6;
constexpr qreal kItemListDelegateRadius = kRadiusSm;
constexpr qreal kItemListDelegatePad = 8;

// A row from left to right: the leading mark, title over summary, then the
// trailing marks; section headers in small spaced capitals.
struct ItemRowMetrics {
    qreal headerTop = 12;
    qreal headerHeight = 15;
    qreal headerSize = ZavixTextSize::small;
    qreal headerSpacing = 0.5;
    // The site icon, or the kind's smaller tile centred in the same column.
    qreal mark = 36;
    qreal markRadius = kRadiusSm;
    qreal markGap = 10;
    // The tile's column ends level with the icon's: 2 to centre it, 32 wide and a gap of 12 make
    // 46, the same as 36 plus 10, so titles line up across all kinds.
    qreal tile = 32;
    qreal tileGap = 12;
    // The tag badge and the breach glyph, and the room between them.
    qreal badgeSize = 10;
    qreal badgePadX = 5;
    qreal badgeHeight = 16;
    qreal trailingGap = 6;
    qreal breachIcon = 14;
    // The title line with its favourite star, then the summary line.
    qreal titleTop = 9;
    qreal titleHeight = 18;
    // Must cover the gap and the star, 4 + 12, so that a star after a full-width title still ends
    // inside the text box.
    qreal starReserve = 16;
    qreal starGap = 4;
    qreal star = 12;
    qreal subtitleGap = 2;
    qreal subtitleHeight = 16;
    qreal subtitleSize = ZavixTextSize::caption;
    qreal passkeyIcon = 11;
    qreal passkeyIndent = 14;
};
constexpr ItemRowMetrics kRow{};

// The title with every case-insensitive occurrence of the query in the accent colour.
void drawHighlighted(QPainter& p, const QRectF& box, const QString& title, const QString& query, const QColor& text,
                     const QColor& accent)
{
    const QFont normal = ZavixTextStyles::label().font();
    const QFont strong = ZavixTextStyles::heading().font();
    // Elided before the search, so matches are sought in the visible text and one cut off by the
    // ellipsis isn't marked.
    const QString shown = QFontMetricsF(normal).elidedText(title, Qt::ElideRight, box.width());
    const QString needle = query.trimmed();
    // Must return here: an empty needle matches at every position without moving `at`, and the
    // loop below would never end.
    if (needle.isEmpty()) {
        drawElidedText(p, box, shown, normal, text);
        return;
    }
    qreal x = box.left();
    qsizetype at = 0;
    while (at < shown.size()) {
        // For "Mail Gmail" and the query "mail" the first hit is at 0; the search resumes at 4 and
        // hits at 6, so " G" is drawn plain between two marked pieces. With no further hit the
        // rest is drawn plain.
        const qsizetype hit = shown.indexOf(needle, at, Qt::CaseInsensitive);
        const qsizetype plainEnd = hit < 0 ? shown.size() : hit;
        if (plainEnd > at) {
            const QString part = shown.mid(at, plainEnd - at);
            drawElidedText(p, QRectF(x, box.top(), box.right() - x, box.height()), part, normal, text);
            // Each piece is measured in the font it was drawn in, so the next starts right where
            // it ends.
            x += textWidth(part, normal);
        }
        if (hit < 0)
            break;
        const QString part = shown.mid(hit, needle.size());
        drawElidedText(p, QRectF(x, box.top(), box.right() - x, box.height()), part, strong, accent);
        x += textWidth(part, strong);
        at = hit + needle.size();
    }
}

void drawBadge(QPainter& p, qreal right, qreal centerY, const QString& label, const QColor& fill, const QColor& ink,
               qreal* leftOut)
{
    const QFont font = zavixFont(kRow.badgeSize, 600);
    // The pill grows leftwards from `right`: with right at 300 and a label 12 wide it is 22 wide
    // and starts at 278, which goes out through leftOut for the next mark.
    const qreal w = textWidth(label, font) + 2 * kRow.badgePadX;
    const QRectF pill(right - w, centerY - kRow.badgeHeight / 2, w, kRow.badgeHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, kRow.badgeHeight / 2, kRow.badgeHeight / 2);
    drawElidedText(p, pill, label, font, ink, Qt::AlignCenter);
    *leftOut = pill.left();
}

} // namespace

ItemListDelegate::ItemListDelegate(const ItemListModel* model, ThemedWidget* themeSource, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), theme_(themeSource)
{
}

QSize ItemListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool header = index.row() < model_->rowCount() && model_->isHeader(index.row());
    // The gap belongs to the item's row, but paint() fills only kItemHeight, so it stays empty
    // below each item.
    return {option.rect.width(), header ? kHeaderHeight : kItemHeight + kRowGap};
}

void ItemListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!theme_ || index.row() >= model_->rowCount())
        return;
    const ZavixColorScheme& s = theme_->scheme();
    const ListEntry& e = model_->entry(index.row());
    QPainter& p = *painter;
    // Every return from here on needs its own restore(), or the opacity and offset set below would
    // leak into the next row.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF full = QRectF(option.rect);
    if (e.isHeader) {
        drawElidedText(p, QRectF(full.left() + kSideInset + kItemListDelegatePad, full.top() + kRow.headerTop, full.width() - 2 * kItemListDelegatePad, kRow.headerHeight),
                       e.header, zavixFont(kRow.headerSize, 600, kRow.headerSpacing), s.textTertiary);
        p.restore();
        return;
    }

    const VaultItem& item = e.item;
    if (entrance_) {
        // A row entering is drawn faded and a little low; its place takes clicks as usual.
        const qreal v = entrance_->paintProgress(item.id(), index.row());
        // A row whose entrance hasn't begun paints nothing, not even its selection fill.
        if (v <= 0) {
            p.restore();
            return;
        }
        if (v < 1) {
            // Multiplied into the present opacity, so a fade already set on the painter is kept.
            // At v = 0.5 the row is half faded and half its rise too low.
            p.setOpacity(p.opacity() * v);
            p.translate(0, (1 - v) * RowEntrance::kRise * kItemHeight);
        }
    }
    const QRectF row(full.left() + kSideInset, full.top(), full.width() - 2 * kSideInset, kItemHeight);
    // Drawn outside the cached image, so moving the pointer or the selection never makes a row
    // render again. Selection wins when the row is both.
    if (item.id() == selectedId_ || item.id() == hoveredId_) {
        p.setPen(Qt::NoPen);
        p.setBrush(item.id() == selectedId_ ? s.selection : s.hover);
        p.drawRoundedRect(row, kItemListDelegateRadius, kItemListDelegateRadius);
    }

    // Text layout, elision and tiles cost far more than a blit: a row scrolled
    // back into view reuses what it painted, unless anything it shows changed.
    const QImage icon = (item.isPasskey() || item.kind() == ItemKind::login) && siteIcons_
                            ? siteIcons_->imageFor(ItemListSiteIcons::sourceOf(item))
                            : QImage();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const ItemListRowColours colours = coloursKey();
    const RowImage* cached = rowImages_.object(item.id());
    // One image is kept per item id, so each mismatch replaces it. The icon's key covers the case
    // where a site icon arrives after the row was drawn with its placeholder.
    if (!cached || !(cached->item == item) || cached->query != query_ || cached->width != row.width()
        || cached->dpr != dpr || cached->iconKey != icon.cacheKey() || cached->colours != colours) {
        auto fresh = std::make_unique<RowImage>(RowImage{item, query_, row.width(), dpr, icon.cacheKey(), colours, {}});
        // Sized in device pixels and rounded up, so the last column isn't cut: 291 wide at a ratio
        // of 1.25 gives 363.75, hence 364.
        fresh->pixmap = QPixmap(QSize(qCeil(row.width() * dpr), qCeil(row.height() * dpr)));
        fresh->pixmap.setDevicePixelRatio(dpr);
        fresh->pixmap.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is drawn; a pixmap must not be
            // used as a source while it is being painted on.
            QPainter content(&fresh->pixmap);
            content.setRenderHint(QPainter::Antialiasing);
            // Painted from the origin, not at the row's place, so the image stays valid wherever
            // scrolling puts the row.
            paintItemContent(content, QRectF(0, 0, row.width(), row.height()), item, icon);
        }
        // Counted as bytes, four to a pixel: 400 by 80 device pixels cost 128000.
        const qsizetype cost = qsizetype(fresh->pixmap.width()) * fresh->pixmap.height() * 4;
        cached = fresh.get();
        // The cache takes ownership here. When it refuses the image it has already deleted it, so
        // `cached` must not be read in this branch.
        if (!rowImages_.insert(item.id(), fresh.release(), cost)) {
            // Larger than the whole cache: paint directly.
            p.translate(row.topLeft());
            paintItemContent(p, QRectF(0, 0, row.width(), row.height()), item, icon);
            p.restore();
            return;
        }
    }
    p.drawPixmap(row.topLeft(), cached->pixmap);
    p.restore();
}

ItemListRowColours ItemListDelegate::coloursKey() const
{
    // Compared on every row paint: plain values, nothing allocated.
    const ZavixColorScheme& s = theme_->scheme();
    // Holds the colours paintItemContent() uses, and the brightness its category tiles take. A
    // colour added there has to be added here too, or cached rows keep the old one after a theme
    // change. Selection, hover and header colours are left out because paint() draws them itself.
    return {s.text.rgba(),   s.textSecondary.rgba(), s.accent.rgba(), s.accentSoft.rgba(),
            s.fill.rgba(),   s.danger.rgba(),        s.warning.rgba(), QRgb(theme_->brightness())};
}

void ItemListDelegate::paintItemContent(QPainter& p, const QRectF& row, const VaultItem& item, const QImage& icon) const
{
    const ZavixColorScheme& s = theme_->scheme();
    // Leading mark: the site's icon (its letter tile until loaded) for logins and
    // passkeys, else the kind's tile.
    const bool passkey = item.isPasskey();
    qreal x = row.left() + kItemListDelegatePad;
    if (passkey || item.kind() == ItemKind::login) {
        const QRectF box(x, row.center().y() - kRow.mark / 2, kRow.mark, kRow.mark);
        if (icon.isNull()) {
            // A passkey is tied to its relying party's id, so the placeholder goes by that and not
            // by the item's host.
            const std::optional<QString> host = passkey ? item.passkeyRpId() : item.host();
            BrandFavicon::paintPlaceholder(p, box, kRow.markRadius, host, item.title());
        } else {
            // Saved around the clip, so the rounded box limits only the icon and not the badge and
            // text drawn later.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(box, kRow.markRadius, kRow.markRadius);
            p.setClipPath(clip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(box, icon);
            p.restore();
        }
        x = box.right() + kRow.markGap;
    } else {
        const QRectF box(x + (kRow.mark - kRow.tile) / 2, row.center().y() - kRow.tile / 2, kRow.tile, kRow.tile);
        CategoryIcon::paint(p, box, categoryKeyOf(item.kind()), kRow.markRadius, theme_->brightness());
        x = box.right() + kRow.tileGap;
    }

    // Trailing marks, right to left: tag badge, breach glyph.
    qreal right = row.right() - kItemListDelegatePad;
    const qreal centerY = row.center().y();
    // The marker wins over the other tags wherever it stands in the list; without it the first tag
    // is shown. One badge at most, so the title keeps its room.
    bool ai = false;
    for (const QString& tag : item.tags())
        if (isAiMarkerTag(tag))
            ai = true;
    if (ai) {
        // `right` goes in by value and is then overwritten with the pill's left edge, so the
        // breach glyph and the text box below start from what the badge left over.
        drawBadge(p, right, centerY, QStringLiteral("AI"), s.accentSoft, s.accent, &right);
        right -= kRow.trailingGap;
    } else if (!item.tags().isEmpty()) {
        drawBadge(p, right, centerY, item.tags().front(), s.fill, s.textSecondary, &right);
        right -= kRow.trailingGap;
    }
    if (item.flags().pwned) {
        const qreal g = kRow.breachIcon;
        paintIcon(p, QRectF(right - g, centerY - g / 2, g, g), ZavixIcons::shieldAlert, g, s.danger);
        right -= g + kRow.trailingGap;
    }

    // Title line (with the favourite star) and summary line.
    const qreal textWidthAvail = std::max<qreal>(0, right - x);
    const QRectF titleBox(x, row.top() + kRow.titleTop, textWidthAvail, kRow.titleHeight);
    qreal titleRight = titleBox.right();
    if (item.favorite())
        titleRight -= kRow.starReserve;
    drawHighlighted(p, QRectF(titleBox.left(), titleBox.top(), titleRight - titleBox.left(), titleBox.height()),
                    item.title(), query_, s.text, s.accent);
    if (item.favorite()) {
        // The star follows a short title closely and stops at the reserve after a long one: in a
        // box 200 wide the title gets 184, and the star runs from 188 to 200.
        const qreal titleW =
            std::min(textWidth(item.title(), ZavixTextStyles::label().font()), titleRight - titleBox.left());
        paintIcon(p, QRectF(titleBox.left() + titleW + kRow.starGap, titleBox.center().y() - kRow.star / 2, kRow.star, kRow.star),
                  ZavixIcons::starFill, kRow.star, s.warning);
    }
    const QRectF subBox(x, titleBox.bottom() + kRow.subtitleGap, textWidthAvail, kRow.subtitleHeight);
    if (passkey) {
        const qreal g = kRow.passkeyIcon;
        paintIcon(p, QRectF(subBox.left(), subBox.center().y() - g / 2, g, g), ZavixIcons::fingerprint, g, s.accent);
        // A missing id and an empty one are treated alike: the summary then names the item's
        // title.
        const QString rp = item.passkeyRpId().value_or(QString());
        drawElidedText(p, subBox.adjusted(kRow.passkeyIndent, 0, 0, 0),
                       QStringLiteral("Passkey · ") + (rp.isEmpty() ? item.title() : rp),
                       zavixFont(kRow.subtitleSize, 500), s.accent);
    } else {
        drawElidedText(p, subBox, coreSubtitle(item), zavixFont(kRow.subtitleSize, 400), s.textSecondary);
    }
}

} // namespace pelmora::ui
