/*
 * Paints the phone layout's bottom bar and its entries, and reports taps through a callback. The
 * bar builds one entry per row of a constant table and pushes the current tab and the security
 * count down to them; each entry keeps its own copy and repaints when it changes. A tap travels
 * the other way, from the entry's activate() through a lambda to the bar's onChanged_. Nothing on
 * that path moves the mark: the bar shows a new tab only once its owner calls setCurrent().
 */
#include "vault_ui/shell/phone_tab_bar.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace pelmora::ui {

namespace {

constexpr qreal kTabIconSize = 22;
constexpr qreal kCtaSize = 44;
constexpr qreal kCtaRadius = kRadiusXl;
constexpr qreal kBadgeHeight = 16;

// A tab's icon over its label; the add tab's accent square with its glow;
// the count pill over the icon's corner.
struct PhoneTabMetrics {
    // Sizes are in widget coordinates. Icon, gap and label add up to 22 + 3 + 14 = 39, so in a bar
    // 64 high the block starts at 12.5 and the count pill, 6 higher, at 6.5. Raising badgeRise or
    // labelHeight eats into that margin.
    qreal labelSize = ZavixTextSize::small;
    int labelWeight = 600;
    qreal labelHeight = 14;
    qreal labelGap = 3; // icon to label
    qreal labelInset = 2;
    int glowLayers = 3;
    qreal glowStep = 2;
    qreal glowDrop = 3;
    qreal glowOpacity = 0.06;
    qreal ctaRingGap = 3;
    qreal ringWidth = 2;
    qreal badgeSize = 10;
    int badgeWeight = 700;
    qreal badgePadX = 9;
    qreal badgeOverlapX = 7;
    qreal badgeRise = 6;
    qreal focusInset = 4;
    qreal focusRadius = kRadiusSm;
    qreal focusOpacity = 0.6;
    qreal focusWidth = 1.5;
};
constexpr PhoneTabMetrics kTab{};

struct TabSpec {
    MobileTab tab;
    const char16_t* en;
    const char16_t* zh;
    ZavixIcons icon;
    bool cta;
};

// Screen position comes from the MobileTab value, not from the order of these rows. Each
// enumerator needs exactly one row, because the bar later dereferences every slot of entries_
// without a null check.
constexpr TabSpec kTabSpecs[] = {
    {MobileTab::home, u"Home", u"首页", ZavixIcons::home, false},
    {MobileTab::search, u"Search", u"搜索", ZavixIcons::searchTab, false},
    {MobileTab::add, u"Add", u"添加", ZavixIcons::plus, true},
    {MobileTab::security, u"Security", u"安全", ZavixIcons::shieldTab, false},
    {MobileTab::settings, u"Settings", u"设置", ZavixIcons::settings, false},
};

} // namespace

QString mobileTabBadgeText(int count)
{
    // Zero and negative counts give an empty string, which paintEvent() takes as "draw no pill".
    // 99 still prints as "99"; 100 is the first to become "99+".
    if (count < 1)
        return {};
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

// ---- MobileTabEntry

MobileTabEntry::MobileTabEntry(MobileTab tab, QString label, ZavixIcons icon, bool callToAction,
                               std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent), tab_(tab),
      label_(std::move(label)), icon_(icon), cta_(callToAction), onTap_(std::move(onTap))
{
    ensureAccessibleFactory();
    // The label is painted rather than held by a child widget, and the add tab doesn't paint it at
    // all, so assistive tools get the text from here.
    setAccessibleName(label_);
}

void MobileTabEntry::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void MobileTabEntry::setCount(int count)
{
    if (count_ == count)
        return;
    count_ = count;
    update();
}

void MobileTabEntry::accessibleState(QAccessible::State& state) const
{
    // The add tab is an action, not a place to be, so it is reported as neither selectable nor
    // selected, even after setSelected(true).
    state.selectable = !cta_;
    state.selected = looksSelected();
}

bool MobileTabEntry::accessiblePress()
{
    // Takes the same route as a tap, so both end in onTap_.
    activate();
    return true;
}

void MobileTabEntry::activate()
{
    if (onTap_)
        onTap_();
}

void MobileTabEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& s = scheme();
    if (cta_) {
        // Centred in the entry: at height 64 the square spans 10 to 54. The largest glow layer
        // reaches 6 + 3 = 9 below it, to 63, and so just stays inside the widget, which would clip
        // anything further.
        const QRectF square((width() - kCtaSize) / 2.0, (height() - kCtaSize) / 2.0, kCtaSize, kCtaSize);
        // A soft glow of the accent under the square.
        for (int i = kTab.glowLayers; i >= 1; --i) {
            // Layers go from the widest to the narrowest, so they overlap and the colour builds up
            // towards the square: i = 3 grows by 6 at opacity 0.06, i = 2 by 4 at 0.12, i = 1 by 2
            // at 0.18. The corner radius grows along with them to keep the outlines parallel.
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(s.accent, kTab.glowOpacity * (kTab.glowLayers + 1 - i)));
            const qreal grow = i * kTab.glowStep;
            p.drawRoundedRect(square.adjusted(-grow, -grow + kTab.glowDrop, grow, grow + kTab.glowDrop), kCtaRadius + grow,
                              kCtaRadius + grow);
        }
        // The pen is still Qt::NoPen from the glow loop, so the square gets no outline.
        p.setBrush(isPressed() ? s.accentStrong : s.accent);
        p.drawRoundedRect(square, kCtaRadius, kCtaRadius);
        paintIcon(p, square, icon_, kTabIconSize, QColor(Qt::white));
        if (hasFocusRing()) {
            const qreal gap = kTab.ctaRingGap;
            p.setPen(QPen(s.accent, kTab.ringWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(square.adjusted(-gap, -gap, gap, gap), kCtaRadius + gap, kCtaRadius + gap);
        }
        // The add tab ends here: it has no label, no count pill and a focus ring of its own around
        // the square.
        return;
    }
    const QColor color = looksSelected() ? s.accent : s.textSecondary;
    const QFont font = zavixFont(kTab.labelSize, kTab.labelWeight);
    const qreal labelH = kTab.labelHeight;
    const qreal block = kTabIconSize + kTab.labelGap + labelH;
    const qreal top = (height() - block) / 2.0;
    const QRectF iconBox((width() - kTabIconSize) / 2.0, top, kTabIconSize, kTabIconSize);
    paintIcon(p, iconBox, icon_, kTabIconSize, color);
    drawElidedText(p, QRectF(kTab.labelInset, top + kTabIconSize + kTab.labelGap, width() - 2 * kTab.labelInset, labelH),
                   label_, font, color, Qt::AlignCenter);
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        // A pill over the icon's top-right corner, ringed in the bar's colour.
        const QFont badgeFont = zavixFont(kTab.badgeSize, kTab.badgeWeight);
        // The minimum width keeps a short count round: a digit 6 wide gives 6 + 9 = 15, which is
        // raised to 16, equal to the height. Longer texts stretch the pill sideways from its fixed
        // left edge.
        const qreal w = std::max(kBadgeHeight, textWidth(badge, badgeFont) + kTab.badgePadX);
        const QRectF pill(iconBox.right() - kTab.badgeOverlapX, iconBox.top() - kTab.badgeRise, w, kBadgeHeight);
        // The ring uses the colour the bar fills its background with, so the pill looks cut out of
        // the icon. Change the two together.
        p.setPen(QPen(s.surface, kTab.ringWidth));
        p.setBrush(s.danger);
        p.drawRoundedRect(pill, kBadgeHeight / 2, kBadgeHeight / 2);
        drawElidedText(p, pill, badge, badgeFont, QColor(Qt::white), Qt::AlignCenter);
    }
    if (hasFocusRing()) {
        const qreal in = kTab.focusInset;
        p.setPen(QPen(withOpacity(s.accent, kTab.focusOpacity), kTab.focusWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), kTab.focusRadius, kTab.focusRadius);
    }
}

// ---- ZavixMobileTabBar

ZavixMobileTabBar::ZavixMobileTabBar(MobileTab current, std::function<void(MobileTab)> onChanged, int securityCount,
                                     QWidget* parent)
    : ThemedWidget(parent), current_(current), onChanged_(std::move(onChanged))
{
    setObjectName(QStringLiteral("mobileTabBar"));
    setFixedHeight(kHeight);
    // The language is read once, here; the entries keep the labels they were built with.
    const bool zh = AppLocalizations::of(this).isZh();
    for (const TabSpec& spec : kTabSpecs) {
        const MobileTab tab = spec.tab;
        auto* entry = new MobileTabEntry(
            tab, pick(zh, spec.en, spec.zh), spec.icon, spec.cta,
            [this, tab] {
                // onChanged_ is looked up at tap time, not copied into the lambda, so a callback
                // given later through setOnChanged() takes effect on the existing entries. An
                // empty one makes taps do nothing.
                if (onChanged_)
                    onChanged_(tab);
            },
            this);
        entries_[size_t(tab)] = entry;
    }
    // Must follow the loop, since both setters walk entries_ and call into each pointer.
    setCurrent(current);
    setSecurityCount(securityCount);
}

void ZavixMobileTabBar::setCurrent(MobileTab tab)
{
    // Does not call onChanged_, so an owner may call this from inside that callback without
    // looping.
    current_ = tab;
    for (MobileTabEntry* e : entries_)
        e->setSelected(e->tab() == tab);
}

void ZavixMobileTabBar::setSecurityCount(int count)
{
    // Only Security carries a count.
    for (MobileTabEntry* e : entries_)
        e->setCount(e->tab() == MobileTab::security ? count : 0);
}

QSize ZavixMobileTabBar::sizeHint() const
{
    return {390, kHeight};
}

void ZavixMobileTabBar::resizeEvent(QResizeEvent*)
{
    // Equal space around each entry.
    const qreal slot = width() / qreal(entries_.size());
    // Both edges are rounded down from the same multiples of slot, so neighbours share an edge and
    // no gap builds up. For width 392 the slot is 78.4, the edges are 0, 78, 156, 235, 313 and
    // 392, and the widths 78, 78, 79, 78 and 79.
    for (size_t i = 0; i < entries_.size(); ++i)
        entries_[i]->setGeometry(int(i * slot), 0, int((i + 1) * slot) - int(i * slot), height());
}

void ZavixMobileTabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scheme().surface);
    // Drawn after the surface fill, which would otherwise cover it.
    p.fillRect(QRectF(0, 0, width(), 0.5), scheme().divider);
}

} // namespace pelmora::ui
