/*
 * Turns row descriptions into a captioned card of settings rows, and builds the bar and shortcuts
 * that lead back from a sub-page. The SettingsRowSpec factories describe a row, makeSettingsGroup
 * creates a SettingsRow for each spec, and updateSettingsGroup later feeds new specs to the same
 * widgets through takeSpec. This works only while sameShape holds, because a row creates its
 * labels and toggle once, in its constructor; otherwise the group stays as it is and the caller
 * gets false. Painting, activation and accessibility read the row's spec_, so replacing it changes
 * them together.
 */
#include "vault_ui/common/settings_rows.h"

#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_tap_target.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <tuple>

namespace pelmora::ui {

namespace {
constexpr int kRowMinHeight = 52;
constexpr int kTile = 30;
constexpr int kPadX = 14;
constexpr int kTileGap = 12;
// 14 + 30 + 12 = 56 pixels from the row's left edge.
constexpr int kTextLeft = kPadX + kTile + kTileGap; // the texts and the divider start here
constexpr qreal kTileRadius = kRadiusSm;
constexpr qreal kTileGlyph = 16;
constexpr qreal kFocusInset = 2;
// Rows run to the card's edge, so their hover fills it.
constexpr ZavixCardMetrics kSettingsCardMetrics{.padding = 0, .compactPadding = 0};

// Finds the nearest enclosing card, however many widgets lie between. Null means the row stands
// outside a card, and its hover is then painted unclipped.
const ZavixCard* cardOf(const QWidget* row)
{
    for (const QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
        if (const auto* card = qobject_cast<const ZavixCard*>(w))
            return card;
    }
    return nullptr;
}

// Rows of one shape show the same parts and take input alike.
bool sameShape(const SettingsRowSpec& a, const SettingsRowSpec& b)
{
    // Compares which optional parts exist, not what they hold: a trailing text going from "On" to
    // "Off" keeps the shape, one going to nullopt breaks it. The key counts too, so rows in
    // another order do not match. The last field is true for every row without a toggle, which
    // leaves the action to matter for toggle rows alone.
    const auto shape = [](const SettingsRowSpec& s) {
        // A row's action may come and go (a page busy for a while); a toggle's may not, as the toggle is made with it.
        return std::tuple(s.key, s.sub.has_value(), s.trailing.has_value(), s.toggle.has_value(), s.chevron,
                          !s.toggle || bool(s.onTap));
    };
    return shape(a) == shape(b);
}
} // namespace

SettingsRowSpec SettingsRowSpec::text(QString key, ZavixIcons icon, QString title, std::function<void()> onTap,
                                      QString trailing, std::optional<QString> sub)
{
    // The values go by position, and sub and trailing are both optional strings, so swapping them
    // would still compile. Trailing is set even for an empty string, so the row gets its label and
    // takeSpec can fill it later.
    return {icon, std::move(title), std::move(sub), std::move(trailing), std::nullopt, true, std::move(onTap),
            std::move(key)};
}

// The action is not told the new value; value is only the state to show now. A changed state comes
// back to the row through takeSpec.
SettingsRowSpec SettingsRowSpec::toggleRow(QString key, ZavixIcons icon, QString title, std::function<void()> onTap,
                                           bool value)
{
    return {icon, std::move(title), std::nullopt, std::nullopt, value, false, std::move(onTap), std::move(key)};
}

SettingsRowSpec SettingsRowSpec::chevronRow(QString key, ZavixIcons icon, QString title, std::function<void()> onTap,
                                            std::optional<QString> sub)
{
    // Differs from text() in having no trailing part at all, so takeSpec cannot turn one kind into
    // the other.
    return {icon, std::move(title), std::move(sub), std::nullopt, std::nullopt, true, std::move(onTap),
            std::move(key)};
}

// The second line is required here, and with no chevron the row does not suggest that it leads to
// another page.
SettingsRowSpec SettingsRowSpec::action(QString key, ZavixIcons icon, QString title, QString sub,
                                        std::function<void()> onTap)
{
    return {icon, std::move(title), std::move(sub), std::nullopt, std::nullopt, false, std::move(onTap),
            std::move(key)};
}

// ---- SettingsRow

SettingsRow::SettingsRow(SettingsRowSpec spec, bool divider, QWidget* parent)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      spec_(std::move(spec)), divider_(divider)
{
    ensureAccessibleFactory();
    // Lets a row be found by its key with findChild.
    setObjectName(spec_.key);
    nameForAccessibility();

    auto* row = new QHBoxLayout(this);
    // The left margin keeps the tile's space free: the tile is no child widget but is drawn there
    // by paintEvent.
    row->setContentsMargins(kTextLeft, kSpace8, kPadX, kSpace8);
    row->setSpacing(kSpace10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kSpace2);
    // A title alone sits in the middle of the row, like the chevron beside it.
    texts->addStretch(1);
    auto* title = new ZavixLabel(spec_.title, ZavixTextStyles::body().withWeight(500), ZavixColorRole::text, this);
    // takeSpec finds the labels again by the names "title", "sub" and "trailing" and uses the
    // result unchecked, so the names must stay the same in both places.
    title->setObjectName(QStringLiteral("title"));
    // A long title ("… (not supported on this device)") wraps on a phone-width window.
    title->setMaxLines(2);
    texts->addWidget(title);
    if (spec_.sub) {
        auto* sub = new ZavixLabel(*spec_.sub, ZavixTextStyles::small(), ZavixColorRole::textSecondary, this);
        sub->setObjectName(QStringLiteral("sub"));
        texts->addWidget(sub);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    if (spec_.trailing) {
        auto* trailing = new ZavixLabel(*spec_.trailing, ZavixTextStyles::body(), ZavixColorRole::textSecondary, this);
        trailing->setObjectName(QStringLiteral("trailing"));
        trailing->setMaxLines(1);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    if (spec_.toggle) {
        // The action decides the new state; the toggle only reports the tap.
        std::function<void(bool)> changed;
        // Reads spec_.onTap at each tap instead of holding a copy, so an action replaced by
        // takeSpec takes effect without remaking the toggle.
        if (spec_.onTap)
            changed = [this](bool) { spec_.onTap(); };
        toggle_ = new ZavixToggle(*spec_.toggle, std::move(changed), true, this);
        row->addWidget(toggle_, 0, Qt::AlignVCenter);
    }
    if (spec_.chevron)
        row->addWidget(new ZavixIcon(ZavixIcons::chevronRight, 16, std::nullopt, this), 0, Qt::AlignVCenter);
    // Only a minimum: a second line or a wrapped title may make the row taller.
    setMinimumHeight(kRowMinHeight);
    refreshInteractive();
}

// The trailing value comes before the second line, so a title "Theme" with trailing "Dark" and sub
// "App" gives "Theme,Dark,App".
void SettingsRow::nameForAccessibility()
{
    QStringList name{spec_.title};
    if (spec_.trailing)
        name << *spec_.trailing;
    if (spec_.sub)
        name << *spec_.sub;
    setAccessibleName(name.join(QLatin1Char(',')));
}

// Returns false and changes nothing when the shape differs. Past that check the lookups below need
// no null test, as each label or toggle exists exactly when its optional is set.
bool SettingsRow::takeSpec(SettingsRowSpec spec)
{
    if (!sameShape(spec, spec_))
        return false;
    // Both are read before spec_ is replaced, to be compared with what the new spec brings.
    const bool wasInteractive = isInteractive();
    const bool hadFocus = hasFocus();
    spec_ = std::move(spec);
    findChild<ZavixLabel*>(QStringLiteral("title"))->setText(spec_.title);
    if (spec_.sub)
        findChild<ZavixLabel*>(QStringLiteral("sub"))->setText(*spec_.sub);
    if (spec_.trailing)
        findChild<ZavixLabel*>(QStringLiteral("trailing"))->setText(*spec_.trailing);
    if (toggle_)
        toggle_->setValue(*spec_.toggle);
    nameForAccessibility();
    if (isInteractive() != wasInteractive) {
        refreshInteractive();
        // A row that stops taking taps for a while keeps the focus: the
        // person keeps their place for when it takes them again.
        if (hadFocus && !hasFocus())
            setFocus(Qt::OtherFocusReason);
    }
    update();
    return true;
}

// Painted back to front: hover, tile, divider, focus outline. The labels and the toggle are child
// widgets and appear above all of it.
void SettingsRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZavixColorScheme& c = scheme();
    if (isInteractive() && isHovered()) {
        // Inside the card's border and rounded corners, which the row reaches.
        p.save();
        // The card's path is in card coordinates, so it is moved back by the row's own position:
        // for a row at (0, 52) it shifts up by 52.
        if (const auto* card = cardOf(this))
            p.setClipPath(card->inside().translated(-QPointF(mapTo(card, QPoint(0, 0)))));
        p.fillRect(rect(), c.hover);
        // Ends the clip, which is meant for the hover alone.
        p.restore();
    }
    // Centred vertically: a height of 52 puts the tile at 11, and dividing by 2.0 keeps the half
    // for odd heights, 53 giving 11.5.
    const QRectF tile(kPadX, (height() - kTile) / 2.0, kTile, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(c.fill);
    p.drawRoundedRect(tile, kTileRadius, kTileRadius);
    paintIcon(p, tile, spec_.icon, kTileGlyph, c.textSecondary);
    if (divider_) {
        p.setPen(QPen(c.rowDivider, 1));
        // With antialiasing, a line one pixel wide centred on height() - 0.5 fills exactly the
        // last pixel row; on a whole number it would blur over two.
        p.drawLine(QPointF(kTextLeft, height() - 0.5), QPointF(width(), height() - 0.5));
    }
    // The keyboard focus: an accent outline inside the row.
    if (hasFocusRing()) {
        p.setPen(QPen(c.accent, 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the inset of 2, so the outline covers 1 to 3 pixels in
        // from the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset), kTileRadius,
                          kTileRadius);
    }
}

// Plain Up and Down move the focus between rows; everything else goes to the base class. The
// arrows are consumed even at the first and last row, so the focus stops there instead of
// wrapping.
void SettingsRow::keyPressEvent(QKeyEvent* event)
{
    const bool down = event->key() == Qt::Key_Down;
    if ((down || event->key() == Qt::Key_Up) && event->modifiers() == Qt::NoModifier && parentWidget()) {
        QList<SettingsRow*> rows;
        // Without a group name only siblings take part. With one, the whole window is searched, so
        // rows in different cards can form a single run.
        const QList<SettingsRow*> candidates =
            arrowGroup_.isEmpty() ? parentWidget()->findChildren<SettingsRow*>(Qt::FindDirectChildrenOnly)
                                  : window()->findChildren<SettingsRow*>();
        // Hidden rows and rows that take no input are left out, so the arrows step over them.
        for (SettingsRow* r : candidates)
            if (r->arrowGroup_ == arrowGroup_ && r->isVisible() && r->isInteractive())
                rows.append(r);
        // Top to bottom as drawn.
        std::stable_sort(rows.begin(), rows.end(), [](const SettingsRow* a, const SettingsRow* b) {
            // Global positions, because rows of one group may have different parents.
            return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
        });
        // This is -1 when the row itself takes no input at the moment but has kept the focus. Down
        // would then compute 0 and jump to the first row, hence the test of at as well as next.
        const qsizetype at = rows.indexOf(this);
        const qsizetype next = at + (down ? 1 : -1);
        if (at >= 0 && next >= 0 && next < rows.size())
            rows[next]->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
    ZavixInteractive::keyPressEvent(event);
}

// Ignoring the event lets it travel on to the parent that scrolls.
void SettingsRow::wheelEvent(QWheelEvent* event)
{
    // The list scrolls on under a pointer that stays still, which brings no
    // enter or leave: once it has moved, the hover follows the pointer.
    event->ignore();
    // Taken now, since the event no longer exists when the timer fires.
    const QPointF global = event->globalPosition();
    QPointer<QWidget> top = window();
    // A zero timer runs once control is back in the event loop, after the ignored event has gone
    // up and the list has moved. Checking right here would see the old positions.
    QTimer::singleShot(0, top, [top, global] {
        if (!top)
            return;
        // All rows of the window are visited, as the row now under the pointer is usually not the
        // one that received the wheel event.
        for (SettingsRow* row : top->findChildren<SettingsRow*>()) {
            const QPointF local = row->mapFromGlobal(global);
            // visibleRegion leaves out what ancestors clip away, so a row scrolled past the edge
            // of the view does not count even if its rectangle holds the point.
            const bool under = row->isVisible() && row->visibleRegion().contains(local.toPoint());
            // Rows already in the right state get no event, which avoids repeated enters and
            // leaves.
            if (under == row->isHovered())
                continue;
            if (under) {
                // Sent as ordinary events, so the hover changes by the same path as for a real
                // pointer move.
                QEnterEvent enter(local, local, global);
                QCoreApplication::sendEvent(row, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(row, &leave);
            }
        }
    });
}

// A row without an action ignores activation.
void SettingsRow::activate()
{
    if (spec_.onTap)
        spec_.onTap();
}

QAccessible::Role SettingsRow::accessibleRole() const
{
    // A toggle row is presented as one checkbox, title included.
    return spec_.toggle ? QAccessible::CheckBox : QAccessible::Button;
}

void SettingsRow::accessibleState(QAccessible::State& state) const
{
    if (spec_.toggle) {
        state.checkable = true;
        // Read from the spec, not from the toggle widget, so it follows takeSpec.
        state.checked = *spec_.toggle;
    }
    if (!isInteractive())
        state.disabled = true;
}

// The result tells the caller whether there was an action to run.
bool SettingsRow::accessiblePress()
{
    if (!spec_.onTap)
        return false;
    spec_.onTap();
    return true;
}

QWidget* makeSettingsGroup(const QString& title, std::vector<SettingsRowSpec> rows, QWidget* parent)
{
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace8);
    // Has to remain a direct child of the group: updateSettingsGroup tells it from the labels
    // inside the rows by that.
    auto* caption = new ZavixLabel(title, ZavixTextStyles::caption().withWeight(600), ZavixColorRole::textSecondary, group);
    caption->setContentsMargins(kSpace4, kSpace0, kSpace0, kSpace0);
    column->addWidget(caption);
    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(kNoMargins);
    list->setSpacing(kSpace0);
    // Every row but the last gets a divider: with three rows, i = 2 asks 3 < 3 and gets none.
    for (std::size_t i = 0; i < rows.size(); ++i)
        list->addWidget(new SettingsRow(std::move(rows[i]), i + 1 < rows.size(), body));
    auto* card = new ZavixCard(body, true, 12, group, kSettingsCardMetrics);
    column->addWidget(card);
    return group;
}

bool updateSettingsGroup(QWidget* group, const QString& title, std::vector<SettingsRowSpec> rows)
{
    // An empty name matches any label, but the search stops at direct children and so does not
    // reach the rows' titles.
    auto* caption = group->findChild<ZavixLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // Found in the order makeSettingsGroup added them, which is what pairs shown[i] with rows[i].
    const QList<SettingsRow*> shown = group->findChildren<SettingsRow*>();
    if (!caption || shown.size() != qsizetype(rows.size()))
        return false;
    // Every row is checked before any changes, so a refusal leaves the group whole.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!sameShape(shown[i]->spec(), rows[std::size_t(i)]))
            return false;
    }
    caption->setText(title);
    // The results can be ignored, since the loop above has already compared every shape.
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown[i]->takeSpec(std::move(rows[std::size_t(i)]));
    return true;
}

// ---- SettingsSubPageBar

namespace {

// The bar's Back: a stop of the Tab chain, with the accent outline while it
// holds the keyboard focus.
class SubPageBackTarget : public ZavixTapTarget {
public:
    SubPageBackTarget(QWidget* child, const QString& label, std::function<void()> onBack, QWidget* parent)
        : ZavixTapTarget(child, label, std::move(onBack), true, parent)
    {
        // Makes the target reachable by Tab and usable from the keyboard, not just by pointer.
        setInteraction({.pointerCursor = true, .takesFocus = true, .keyActivation = true});
    }

protected:
    // Repaints so the outline appears and goes as the focus changes.
    void interactionChanged() override { update(); }
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocusRing())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(scheme().accent, 2));
        p.setBrush(Qt::NoBrush);
        // An inset of 1 keeps the whole 2 pixel stroke within the widget, where it is not cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
};

} // namespace

// The title has been moved into title_, so the body must use the member; the parameter is left
// without its text.
SettingsSubPageBar::SettingsSubPageBar(QString title, std::function<void()> onBack, QWidget* parent)
    : ThemedWidget(parent), title_(std::move(title))
{
    setObjectName(QStringLiteral("subPageBar"));
    setFixedHeight(50);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSpace12, kSpace0, kSpace12, kSpace0);
    auto* inner = new QWidget;
    auto* innerRow = new QHBoxLayout(inner);
    innerRow->setContentsMargins(kSpace4, kSpace4, kSpace8, kSpace4);
    innerRow->setSpacing(kSpace4);
    // A label paints from its top: centred in the bar, not stretched to it.
    innerRow->addWidget(new ZavixIcon(ZavixIcons::chevronLeft, 18, std::nullopt, inner), 0, Qt::AlignVCenter);
    innerRow->addWidget(new ZavixLabel(title_, ZavixTextStyles::heading(), ZavixColorRole::text, inner), 0,
                        Qt::AlignVCenter);
    // Icon and title together form the one clickable area, which is also labelled with the page's
    // title.
    auto* back = new SubPageBackTarget(inner, title_, std::move(onBack), this);
    back->setObjectName(QStringLiteral("back"));
    row->addWidget(back);
    // Takes up the remaining width, so the empty part of the bar does not act as Back.
    row->addStretch(1);
}

void SettingsSubPageBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(scheme().divider, 1));
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// Each shortcut stores its own copy of back and belongs to the page, so both disappear when the
// page is destroyed.
void addBackKeys(QWidget* page, std::function<void()> back)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, page);
        // Fires only while the focus is on the page or inside it. The default context covers the
        // whole window, where the same keys on two pages would be ambiguous and trigger neither.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, page, back);
    }
}

} // namespace pelmora::ui
