/*
 * Builds the new-item chooser, shows it in a modal layer and reports a single answer. Opening
 * creates the menu with two callbacks, then a layer that sizes and centres it; a pick closes the
 * layer and reports, and a dismissal reports an empty choice by the same path. The menu puts the
 * smart-paste entry above a scrolled two-column grid and filters the key presses of both, so the
 * arrows can move between them. Its height is computed from constants that have to agree with the
 * layout.
 */
#include "vault_ui/vault/home/new_item_menu.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/display_labels.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kPad = 12;
constexpr int kNewItemMenuRadius = int(kRadiusXl);
// A fine edge: the menu floats on its shadow.
constexpr qreal kNewItemMenuLine = 0.5;

// An entry: a square mark, then its name over a one-line description; the
// smart-paste entry ends in a chevron.
struct NewItemEntryMetrics {
    qreal mark = 28;
    qreal markRadius = 7;
    qreal markGap = 10;
    qreal cellInset = 8;   // a kind cell's mark from the left, its text from the right
    qreal pasteInset = 10; // the paste entry's mark from the left
    qreal pasteGlyph = 16;
    // Kept free to the right of the two texts; being 4 more than chevronRight, it ends them 4
    // pixels before the chevron's box.
    qreal pasteTextRight = 30;
    // From the right edge to the left side of the chevron's box: 26 - 16 leaves 10 pixels beyond
    // the box, matching pasteInset on the other side.
    qreal chevronRight = 26;
    qreal chevronBox = 16;
    qreal chevronGlyph = 14;
    int pasteHeight = 48;
    qreal lineGap = 2;
    ZavixTextStyle title{ZavixTextSize::caption, 600};
    ZavixTextStyle subtitle{ZavixTextSize::small, 400};
    int headingHeight = 24;
    qreal headingIndent = 4;
};
constexpr NewItemEntryMetrics kEntry{};

// The font has to be the one the text is painted with, or the cut will not fit the width.
QString elided(const QString& text, const QFont& font, qreal width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

// One kind cell: icon, name and a one-line description; one button for
// assistive tools, named by the kind.
class KindCell : public ZavixInteractive {
public:
    KindCell(ItemKind kind, QString name, QString description, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive(ZavixInteraction{true, true, true}, parent),
          kind_(kind),
          name_(std::move(name)),
          description_(std::move(description)),
          onTap_(std::move(onTap))
    {
        setFixedHeight(NewItemTypeMenu::kCellHeight);
        setAccessibleName(name_);
        // Taken from the kind alone, while the accessible name above is the label passed in by the
        // menu.
        setObjectName(itemKindName(kind));
        refreshInteractive(); // takes the focus
    }

protected:
    void activate() override
    {
        // An empty callback is allowed; activating the cell then does nothing.
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered() || isPressed() || hasFocusRing()) {
            p.setPen(Qt::NoPen);
            p.setBrush(scheme().hover);
            p.drawRoundedRect(QRectF(rect()), kRadiusSm, kRadiusSm);
        }
        const NewItemEntryMetrics& m = kEntry;
        const QRectF icon(m.cellInset, (height() - m.mark) / 2.0, m.mark, m.mark);
        CategoryIcon::paint(p, icon, categoryKeyOf(kind_), m.markRadius, brightness());
        // QRectF's right edge is left plus width, so the text starts at 8 + 28 + 10 = 46; a cell
        // 176 wide leaves it 176 - 46 - 8 = 122.
        const qreal x = icon.right() + m.markGap;
        const qreal w = width() - x - m.cellInset;
        const QFont nameFont = m.title.font();
        const QFont descFont = m.subtitle.font();
        const QFontMetricsF nm(nameFont);
        const QFontMetricsF dm(descFont);
        // Both lines are centred as one block, using real font heights, so the pair stays in the
        // middle when the font's size changes.
        const qreal total = nm.height() + m.lineGap + dm.height();
        const qreal top = (height() - total) / 2;
        p.setFont(nameFont);
        p.setPen(scheme().text);
        p.drawText(QRectF(x, top, w, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, elided(name_, nameFont, w));
        p.setFont(descFont);
        p.setPen(scheme().textSecondary);
        p.drawText(QRectF(x, top + nm.height() + m.lineGap, w, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elided(description_, descFont, w));
    }

private:
    ItemKind kind_;
    QString name_;
    QString description_;
    std::function<void()> onTap_;
};

// The smart-paste entry: an accent square with the paste glyph, two lines and a chevron.
class SmartPasteEntry : public ZavixInteractive {
public:
    SmartPasteEntry(QString title, QString subtitle, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive(ZavixInteraction{true, true, true}, parent),
          title_(std::move(title)),
          subtitle_(std::move(subtitle)),
          onTap_(std::move(onTap))
    {
        setFixedHeight(kEntry.pasteHeight);
        setAccessibleName(title_);
        setObjectName(QStringLiteral("smartPaste"));
        refreshInteractive(); // takes the focus
    }

protected:
    void activate() override
    {
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The entry is filled at rest too, so hovering only shifts the fill slightly towards the
        // accent, and the focus gets an outline of its own below.
        p.setBrush(isHovered() ? lerpColor(scheme().selection, scheme().accent, 0.08) : scheme().selection);
        p.drawRoundedRect(QRectF(rect()), kRadiusSm, kRadiusSm);
        if (hasFocusRing()) {
            p.setPen(QPen(scheme().accent, 2));
            p.setBrush(Qt::NoBrush);
            // A 2 pixel stroke is centred on its path; moving the path in by 1 keeps the whole
            // stroke inside the widget, where it is not clipped.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadiusSm, kRadiusSm);
            // Without this the accent square below would be drawn with the ring's pen around it.
            p.setPen(Qt::NoPen);
        }
        const NewItemEntryMetrics& m = kEntry;
        const QRectF square(m.pasteInset, (height() - m.mark) / 2.0, m.mark, m.mark);
        p.setBrush(scheme().accent);
        p.drawRoundedRect(square, m.markRadius, m.markRadius);
        paintIcon(p, square, ZavixIcons::paste, m.pasteGlyph, scheme().onAccent);
        const qreal x = square.right() + m.markGap;
        const qreal w = width() - x - m.pasteTextRight;
        const QFont titleFont = m.title.font();
        const QFont subFont = m.subtitle.font();
        const QFontMetricsF tm(titleFont);
        const QFontMetricsF sm(subFont);
        const qreal top = (height() - tm.height() - m.lineGap - sm.height()) / 2;
        p.setFont(titleFont);
        p.setPen(scheme().text);
        p.drawText(QRectF(x, top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
        p.setFont(subFont);
        p.setPen(scheme().textSecondary);
        p.drawText(QRectF(x, top + tm.height() + m.lineGap, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elided(subtitle_, subFont, w));
        paintIcon(p, QRectF(width() - m.chevronRight, (height() - m.chevronBox) / 2.0, m.chevronBox, m.chevronBox),
                  ZavixIcons::chevronRight, m.chevronGlyph, scheme().textTertiary);
    }

private:
    QString title_;
    QString subtitle_;
    std::function<void()> onTap_;
};

// The modal layer around the menu: it places the menu in the window and paints the shadow behind
// it. It asks the menu for its height whenever the geometry is worked out, so the menu must live
// as long as the layer is in use.
class NewItemLayer : public OverlayLayer {
public:
    NewItemLayer(QWidget* context, NewItemTypeMenu* menu)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, ZavixLayerMotion{150, 150, 0.96}),
          menu_(menu)
    {
        setContent(menu);
    }

protected:
    QRect contentGeometry() const override
    {
        // At least 32 pixels of the width stay free: a window 400 wide gives a menu of 368 with 16
        // on each side, and from 412 on the menu keeps its full 380.
        const int w = std::min(NewItemTypeMenu::kMaxWidth, width() - 32);
        const int h = menu_->heightFor(height());
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        // The radius is the constant the menu's own outline uses, so shadow and card keep the same
        // corners.
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kNewItemMenuRadius, s, &shadows_);
    }

private:
    NewItemTypeMenu* menu_;
    // Kept as a member so that what is cached can serve later paints too.
    ShadowCache shadows_;
};

} // namespace

// Two neighbours share a grid row, so login and password form the first one. Listing more kinds
// than kItemKindCount does not compile, but listing fewer does: the rest would silently become the
// enum's zero value. A new kind therefore has to be added here by hand. The array is static, so
// the returned reference stays valid.
const std::array<ItemKind, kItemKindCount>& newItemMenuKinds()
{
    static constexpr std::array<ItemKind, kItemKindCount> kinds = {
        ItemKind::login,        ItemKind::password,      ItemKind::secureNote,      ItemKind::creditCard,
        ItemKind::bankAccount,  ItemKind::identity,      ItemKind::membership,      ItemKind::rewardProgram,
        ItemKind::server,       ItemKind::sshKey,        ItemKind::database,        ItemKind::wifi,
        ItemKind::softwareLicense, ItemKind::passport,   ItemKind::driverLicense,   ItemKind::emailAccount,
        ItemKind::apiToken,     ItemKind::customItem,
    };
    return kinds;
}

// The switch has no default, so compilers that warn about unhandled enum values point out a kind
// without a description. A value outside the enum ends in the empty string below.
QString newItemKindDescription(const AppLocalizations& l10n, ItemKind kind)
{
    switch (kind) {
    case ItemKind::login: return pick(l10n, u"Site username and password", u"网站账号与密码");
    case ItemKind::password: return pick(l10n, u"Single password", u"仅记录单个密码");
    case ItemKind::secureNote: return pick(l10n, u"Encrypted plain text", u"加密的纯文本");
    case ItemKind::creditCard: return pick(l10n, u"Card number and CVV", u"银行卡号与 CVV");
    case ItemKind::bankAccount: return pick(l10n, u"Account and bank info", u"账号与开户行信息");
    case ItemKind::identity: return pick(l10n, u"Social security / national ID", u"身份证 / 社保号码");
    case ItemKind::membership: return pick(l10n, u"Membership cards and numbers", u"会员卡与编号");
    case ItemKind::rewardProgram: return pick(l10n, u"Points and miles", u"积分与里程账户");
    case ItemKind::server: return pick(l10n, u"SSH / database host", u"SSH / 数据库主机");
    case ItemKind::sshKey: return pick(l10n, u"SSH login & Git signing key", u"SSH 登录与 Git 签名密钥");
    case ItemKind::database: return pick(l10n, u"Connection string and credentials", u"连接串与凭据");
    case ItemKind::wifi: return pick(l10n, u"SSID and key", u"SSID 与密钥");
    case ItemKind::softwareLicense: return pick(l10n, u"Activation keys and serials", u"激活码与序列号");
    case ItemKind::passport: return pick(l10n, u"Passport details", u"证件号与签发信息");
    case ItemKind::driverLicense: return pick(l10n, u"Driver license info", u"驾驶证信息");
    case ItemKind::emailAccount: return pick(l10n, u"IMAP / SMTP credentials", u"IMAP / SMTP 凭据");
    case ItemKind::apiToken: return pick(l10n, u"API keys and tokens", u"API Key / Token");
    case ItemKind::customItem: return pick(l10n, u"Custom field bundle", u"自定义字段集合");
    }
    return {};
}

// Stacks heading space, smart-paste entry and scrolled grid, then installs the key filter and
// works out the two heights that heightFor needs. The filter comes last because it needs the
// finished list of cells.
NewItemTypeMenu::NewItemTypeMenu(std::function<void(ItemKind)> onKind, std::function<void()> onSmartPaste,
                                 QWidget* parent)
    : ThemedWidget(parent)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kPad, kPad, kPad, kPad);
    col->setSpacing(kSpace0);
    // Takes up the heading's height in the layout but shows no text; paintEvent draws the words
    // over this spot with the same height constant.
    auto* heading = new QWidget(this);
    heading->setFixedHeight(kEntry.headingHeight);
    col->addWidget(heading);
    heading->setObjectName(pick(l10n, QStringLiteral("New item"), QStringLiteral("创建新条目")));
    col->addSpacing(kSpace6);
    smartPaste_ = new SmartPasteEntry(pick(l10n, QStringLiteral("Smart Paste"), QStringLiteral("智能粘贴")),
                                      pick(l10n, QStringLiteral("Paste account info — fields fill in automatically"),
                                           QStringLiteral("粘一段账号信息,自动识别填好")),
                                      std::move(onSmartPaste), this);
    col->addWidget(smartPaste_);
    col->addSpacing(kSpace6);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(scroll_);
    // The grid takes the viewport's width, so its columns share what there is and nothing has to
    // scroll sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The cells take the focus; the area around them is no stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The card's surface shows through the grid.
    QPalette clear = scroll_->palette();
    // Window and Base are both cleared, on the area and on its viewport, because either role may
    // be what a background is filled with.
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll_->setPalette(clear);
    scroll_->viewport()->setPalette(clear);
    // Parented to the menu only for now; setWidget below hands it to the scroll area, which then
    // owns it.
    auto* gridHost = new QWidget(this);
    gridHost->setAutoFillBackground(false);
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(kNoMargins);
    grid->setSpacing(kSpace4);
    int i = 0;
    for (const ItemKind kind : newItemMenuKinds()) {
        // Each cell's lambda holds its own copy of the callback and the kind, since the
        // constructor's parameter and the loop variable are gone when a cell is activated.
        auto* cell = new KindCell(kind, itemKindLabel(l10n, kind), newItemKindDescription(l10n, kind),
                                  [onKind, kind] {
                                      if (onKind)
                                          onKind(kind);
                                  },
                                  gridHost);
        // Cell 5 lands in row 2, column 1. The arrow handling in eventFilter computes with this
        // mapping, so the two columns and the order of cells_ must stay in step with it.
        grid->addWidget(cell, i / 2, i % 2);
        cells_.append(cell);
        ++i;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    scroll_->setWidget(gridHost);
    col->addWidget(scroll_, 1);

    // A filter sees a key press before the widget does. It has to be on each widget the arrows can
    // reach, or the focus could move there and not get back by arrow.
    smartPaste_->installEventFilter(this);
    for (QWidget* cell : cells_)
        cell->installEventFilter(this);

    // Rounded up, so an odd number of kinds still gets its half-filled last row. With 18 kinds
    // there are 9 rows, and the grid is 9 * 56 + 8 * 4 = 536 high.
    const int rows = (kItemKindCount + 1) / 2;
    gridHeight_ = rows * kCellHeight + (rows - 1) * 4;
    // Padding, heading, gap, smart-paste entry, gap: 24 + 24 + 6 + 48 + 6 = 108. The literals
    // repeat the heights and gaps of the layout above; changing one side alone gives the menu the
    // wrong height.
    fixedPart_ = kPad * 2 + 24 + 6 + 48 + 6;
}

int NewItemTypeMenu::heightFor(int windowHeight) const
{
    // The content needs 108 + 536 = 644. A window 900 high gives all of it; one 600 high gives
    // 520, and the missing 124 come off the scroll area, the part with stretch, while the entry
    // above keeps its height.
    return std::min(fixedPart_ + gridHeight_, windowHeight - 80);
}

// Acts on key presses of unmodified arrows alone and passes everything else to the base class. The
// target is computed as an index first, and an index equal to the current one means the focus
// stays.
bool NewItemTypeMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return ThemedWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad arrows carry KeypadModifier, and on macOS the ordinary arrows do as well, so this one
    // modifier has to be let through.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
        return ThemedWidget::eventFilter(watched, event);
    // The smart-paste entry is index -1, above the grid's first row.
    const int at = watched == smartPaste_ ? -1 : int(cells_.indexOf(static_cast<QWidget*>(watched)));
    // indexOf also gives -1 for a widget that is not a cell; -1 means the smart-paste entry only
    // when that entry is the one watched.
    if (at < -1 || (at == -1 && watched != smartPaste_))
        return ThemedWidget::eventFilter(watched, event);
    const int count = int(cells_.size());
    int to = at;
    switch (key->key()) {
    case Qt::Key_Left:
        // Only the right column can go left: 5 goes to 4, while 4 and the smart-paste entry stay.
        to = at > 0 && at % 2 == 1 ? at - 1 : at;
        break;
    case Qt::Key_Right:
        // The bound matters for an odd number of kinds, where the last cell has no neighbour on
        // its right.
        to = at >= 0 && at % 2 == 0 && at + 1 < count ? at + 1 : at;
        break;
    case Qt::Key_Up:
        // Cells 0 and 1 both lead to the smart-paste entry; further down a step up is two indices,
        // so 7 goes to 5.
        to = at < 0 ? at : at < 2 ? -1 : at - 2;
        break;
    case Qt::Key_Down:
        // The smart-paste entry leads to the first cell. With 18 cells, 15 goes to 17, while 16
        // and 17 have nothing below and stay.
        to = at < 0 ? 0 : at + 2 < count ? at + 2 : at;
        break;
    default:
        return ThemedWidget::eventFilter(watched, event);
    }
    QWidget* next = to < 0 ? smartPaste_ : cells_[to];
    if (next != watched) {
        // Passed on with Tab's reason, so the move counts as keyboard focus.
        next->setFocus(Qt::TabFocusReason);
        // The smart-paste entry lies outside the scroll area, so only a cell may need scrolling
        // into view; the margin of 4 equals the gap between rows.
        if (to >= 0)
            scroll_->ensureWidgetVisible(next, 0, 4);
    }
    // Taken even when the focus stayed put; otherwise the arrow could travel on to the scroll area
    // and scroll it.
    return true;
}

void NewItemTypeMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(p, QRectF(rect()), kNewItemMenuRadius, scheme().surface, scheme().border,
                             kNewItemMenuLine);
    // The heading, drawn in the space kept for it above the entries.
    p.setFont(kEntry.title.font());
    p.setPen(scheme().textSecondary);
    p.drawText(QRectF(kPad + kEntry.headingIndent, kPad, width() - kPad * 2, kEntry.headingHeight),
               Qt::AlignLeft | Qt::AlignVCenter,
               pick(this, QStringLiteral("New item"), QStringLiteral("创建新条目")));
}

NewItemTypeMenu* openNewItemMenu(QWidget* context, std::function<void(NewItemChoice)> onDone)
{
    // One answer: the first of a pick and a dismissal.
    auto done = std::make_shared<std::function<void(NewItemChoice)>>(std::move(onDone));
    // The lambda is copied into both menu callbacks and the dismissal handler. They share one
    // function object through the pointer, so clearing it in one copy silences the others. An
    // empty onDone simply reports nothing.
    auto finish = [done](NewItemChoice choice) {
        if (!*done)
            return;
        // Moved out and cleared before the call, so a second answer arriving while the callback
        // runs finds nothing to call.
        auto callback = std::move(*done);
        *done = nullptr;
        callback(choice);
    };
    // The menu's callbacks need the layer, but the layer is built around the finished menu. This
    // holder breaks the circle: the lambdas share it now and it is filled once the layer exists.
    // Its QPointer becomes null if the layer is destroyed.
    auto layerHolder = std::make_shared<QPointer<OverlayLayer>>();
    auto* menu = new NewItemTypeMenu(
        [finish, layerHolder](ItemKind kind) {
            // Closed before reporting, so the callback starts with this layer already told to go
            // and may open something else.
            if (*layerHolder)
                (*layerHolder)->close();
            finish(NewItemChoice{kind, false});
        },
        [finish, layerHolder] {
            if (*layerHolder)
                (*layerHolder)->close();
            finish(NewItemChoice{std::nullopt, true});
        },
        context->window());
    auto* layer = new NewItemLayer(context, menu);
    *layerHolder = layer;
    // The layer is also the connection's context object, so the handler cannot run after the
    // layer, captured here as a raw pointer, has been destroyed.
    QObject::connect(layer, &OverlayLayer::dismissed, layer, [finish, layer] {
        layer->close();
        finish(NewItemChoice{});
    });
    // Opened last, when the holder is filled and the dismissal is connected, so no answer can
    // arrive too early.
    layer->open();
    return menu;
}

} // namespace pelmora::ui
