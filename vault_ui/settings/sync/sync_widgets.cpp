/*
 * Paints the icon, pill, choice box and panel of the sync settings and builds their button options
 * and rows. Colours are looked up through scheme() at each paint, so the widgets store roles and
 * flags instead of colours. The pill and the choice box run a caller's callback when activated and
 * leave their own selected state alone; showing the new choice is up to the caller. The choice box
 * and the panel take their height from whatever layout the caller installs.
 */
#include "vault_ui/settings/sync/sync_widgets.h"

#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>

namespace pelmora::ui {

SyncRoleIcon::SyncRoleIcon(ZavixIcons icon, int size, ZavixColorRole role, QWidget* parent)
    : ThemedWidget(parent), icon_(icon), size_(size), role_(role)
{
    setFixedSize(size, size);
}

void SyncRoleIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintIcon(p, QRectF(rect()), icon_, size_, scheme().role(role_));
}

namespace {

constexpr ZavixInteraction kKeyable{true, true, true};

// A destination pill: its label with room either side, the ends rounded to
// half its height.
struct SyncPillMetrics {
    int padX = 12;
    int height = 26;
    // Not derived from height: a height of 30 would need 15 here to keep the ends round.
    qreal radius = 13;
    qreal focusRing = 1.5;
};
constexpr SyncPillMetrics kSyncPill{};

// A choice card, ringed more strongly when chosen.
struct SyncChoiceMetrics {
    qreal radius = kRadiusMd;
    qreal selectedRing = 1.5;
    // The keyboard's ring is a soft halo around the box, apart from its
    // border, so a focused choice never reads as the chosen one.
    qreal focusGap = 3;
    // Must stay below focusGap: a 2 wide halo in a gap of 3 leaves about 1 clear before the box's
    // border.
    qreal focusWidth = 2;
    qreal focusAlpha = 0.4;
};
constexpr SyncChoiceMetrics kSyncChoice{};

// Shared by sizeHint() and paintEvent(), so the width measured is the width drawn.
QFont pillFont()
{
    return ZavixTextStyles::small().withWeight(600).font();
}

} // namespace

SyncPill::SyncPill(QString text, bool selected, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive(kKeyable, parent), text_(std::move(text)), selected_(selected), onTap_(std::move(onTap))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshInteractive();
}

// Does not run onTap_. A repaint is enough, since sizeHint() does not depend on the selection.
void SyncPill::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

// A label 40 wide gives 40 + 2 * 12 = 64 by 26. The fixed size policy set in the constructor holds
// the pill to this size.
QSize SyncPill::sizeHint() const
{
    const QFontMetrics m(pillFont());
    return QSize(m.horizontalAdvance(text_) + 2 * kSyncPill.padX, kSyncPill.height);
}

void SyncPill::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = s.surface;
    // Selection wins over hover, so a chosen pill looks the same under the pointer.
    if (selected_) {
        fill = s.accent;
        fill.setAlphaF(0.12);
    } else if (isHovered()) {
        fill = s.hover;
    }
    // The focus ring thickens about the resting line's centre, so the edge
    // does not move inwards as focus arrives.
    const qreal line = hasFocusRing() ? kSyncPill.focusRing : 1;
    // With focus, (1.5 - 1) / 2 = 0.25 is added on each side; at rest the line is 1 and nothing is
    // added.
    const qreal grow = (line - 1) / 2;
    paintOutlinedRoundedRect(p, QRectF(rect()).adjusted(-grow, -grow, grow, grow), kSyncPill.radius, fill,
                             selected_ || hasFocusRing() ? s.accent : s.border, line);
    p.setFont(pillFont());
    p.setPen(selected_ ? s.accent : s.textSecondary);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

void SyncPill::activate()
{
    if (onTap_)
        onTap_();
}

// There is no setter for selected_, so showing another choice means creating the box anew.
SyncChoiceBox::SyncChoiceBox(bool selected, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive(kKeyable, parent), selected_(selected), onTap_(std::move(onTap))
{
    // takesTaps() reads onTap_, and neither the override nor that member was in place while the
    // base constructor ran, so the refresh belongs in this body.
    refreshInteractive();
}

// False until the caller installs a layout. From then on the height follows the width, as wrapped
// text needs.
bool SyncChoiceBox::hasHeightForWidth() const
{
    return layout() != nullptr;
}

int SyncChoiceBox::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void SyncChoiceBox::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = s.surface;
    if (selected_) {
        fill = s.accent;
        fill.setAlphaF(0.06);
    } else if (isHovered()) {
        fill = s.hover;
    }
    const SyncChoiceMetrics& m = kSyncChoice;
    // The box is inset by 3 on every side to leave room for the halo, focused or not, so focus
    // never shifts it. Layout margins count from the widget's edge: a margin of 12 leaves 9 inside
    // the box.
    const QRectF box = QRectF(rect()).adjusted(m.focusGap, m.focusGap, -m.focusGap, -m.focusGap);
    // Thin or thick, the line keeps the selected ring's centre.
    const qreal line = selected_ ? m.selectedRing : 1;
    // Unselected, (1.5 - 1) / 2 = 0.25 moves the thin line inwards; selected, it is 0.
    const qreal in = (m.selectedRing - line) / 2;
    paintOutlinedRoundedRect(p, box.adjusted(in, in, -in, -in), m.radius, fill, selected_ ? s.accent : s.border, line);
    if (hasFocusRing()) {
        // Half the pen width keeps the stroke inside the widget. The halo's centre line then runs
        // 3 - 1 = 2 outside the box, and adding the same 2 to the radius keeps the corners
        // concentric.
        const qreal half = m.focusWidth / 2;
        p.setPen(QPen(withOpacity(s.accent, m.focusAlpha), m.focusWidth));
        // Without this a brush left on the painter could fill over the box just drawn.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), m.radius + m.focusGap - half,
                          m.radius + m.focusGap - half);
    }
}

void SyncChoiceBox::activate()
{
    if (onTap_)
        onTap_();
}

SyncPanel::SyncPanel(QWidget* parent, std::optional<ZavixColorRole> tint) : ThemedWidget(parent), tint_(tint) {}

bool SyncPanel::hasHeightForWidth() const
{
    return layout() != nullptr;
}

int SyncPanel::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void SyncPanel::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = s.surface;
    QColor border = s.border;
    // One role colour serves twice, faint for the fill and stronger for the border. The fill
    // replaces the surface colour, so the parent's background shows through.
    if (tint_) {
        const QColor c = s.role(*tint_);
        fill = c;
        fill.setAlphaF(0.08);
        border = c;
        border.setAlphaF(0.35);
    }
    paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusLg, fill, border);
}

ZavixButton::Options syncButtonOptions(ZavixButtonVariant variant, ZavixButtonSize size, std::optional<ZavixIcons> icon)
{
    ZavixButton::Options o;
    o.variant = variant;
    o.size = size;
    o.leadingIcon = icon;
    return o;
}

// The stretch takes the spare width on one side: {a, b} becomes stretch, a, b by default and a, b,
// stretch with stretchAfter. Adding a widget to the layout reparents it to row, whatever parent it
// was created with.
QWidget* syncButtonRow(QWidget* parent, std::initializer_list<QWidget*> widgets, bool stretchAfter)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kNoMargins);
    layout->setSpacing(kSpace8);
    if (!stretchAfter)
        layout->addStretch(1);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    if (stretchAfter)
        layout->addStretch(1);
    return row;
}

} // namespace pelmora::ui
