/*
 * Shows one vault item as a phone page: header, field card, health hint, notes and copy buttons,
 * with favourite and more actions in the top bar. The constructor creates the widgets once in
 * build(), and render() then fills, shows or hides them from item_, so a new item or a password
 * toggle mostly updates widgets in place. One-time codes run beside this on a one-second timer,
 * and a generation counter drops results that belong to an earlier secret. Button callbacks hold a
 * guarded pointer to the view and read item_ when tapped, so they act on the item shown at that
 * moment. Changes to the item go through the vault service or the shared item actions, and come
 * back to the page through setItem().
 */
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/mobile/mobile_item_detail_view.h"
#include "app_core/models/ai_marker.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/mobile/mobile_logic.h"
#include "vault_ui/mobile/mobile_rows.h"
#include "vault_ui/mobile/mobile_scroll_column.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/vault/actions/item_action_rules.h"
#include "vault_ui/vault/actions/item_actions_menu.h"
#include "vault_ui/vault/item/item_history_section.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kDetailWarnSeconds = 5;

// Starts from the body style and overrides size, weight and family, so whatever else body() sets
// carries over. Monospaced text also gets half a unit of letter spacing.
ZavixTextStyle detailStyle(qreal size, int weight, bool mono = false)
{
    ZavixTextStyle s = ZavixTextStyles::body();
    s.size = size;
    s.weight = weight;
    s.monospace = mono;
    if (mono)
        s.letterSpacing = 0.5;
    return s;
}

// The top bar's star: outlined in the icon colour, or filled in the
// favourite (warning) colour, where an active icon button would turn green.
class DetailFavouriteButton : public ZavixIconButton {
public:
    DetailFavouriteButton(std::function<void()> onPressed, QString tooltip, qreal size, QWidget* parent)
        : ZavixIconButton(ZavixIcons::star, std::move(onPressed), std::move(tooltip), size, false, parent)
    {
    }
    void setFavourite(bool favourite)
    {
        // The flag and the icon have to change together: glyphColour() picks the colour from the
        // flag, while the shape comes from the icon.
        favourite_ = favourite;
        setIcon(favourite ? ZavixIcons::starFill : ZavixIcons::star);
    }
    bool isFavourite() const { return favourite_; }

protected:
    QColor glyphColour(const ZavixIconButtonColors& colours) const override
    {
        // Falls back to the colours the base button passes in, so a star that is not set looks
        // like the other icons in the bar.
        return favourite_ ? scheme().warning : colours.foreground;
    }

private:
    bool favourite_ = false;
};

// The seconds left of the code's period, green above 5, amber at 5 and below.
class DetailRemainBadge : public ThemedWidget {
public:
    static constexpr int kWidth = 36;
    static constexpr int kHeight = 22;
    static constexpr qreal kTextSize = ZavixTextSize::small;

    explicit DetailRemainBadge(int seconds, QWidget* parent) : ThemedWidget(parent), seconds_(seconds)
    {
        setFixedSize(kWidth, kHeight);
    }
    // Keeps the number and asks for a repaint. The colour is worked out again from the number at
    // each paint, so there is no separate warning state to keep in step.
    void setSeconds(int seconds)
    {
        seconds_ = seconds;
        update();
    }
    // The comparison is strict: 6 seconds still gives the success colour, 5 gives the warning
    // colour.
    QColor color() const { return seconds_ > kDetailWarnSeconds ? scheme().success : scheme().warning; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = color();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c, 0.12));
        // A radius of half the height, 11 for a height of 22, turns the ends into half circles.
        // The fill is the text colour at 12% opacity, so both change together.
        p.drawRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
        p.setPen(c);
        p.setFont(zavixFont(kTextSize, 600));
        p.drawText(rect(), Qt::AlignCenter, QString::number(seconds_) + QLatin1Char('s'));
    }

private:
    int seconds_;
};

// What the header's glyph is made from.
QStringList glyphKeyOf(const VaultItem& item)
{
    // The parts stay in a fixed order and a missing host becomes an empty string, so two keys can
    // be compared as whole lists. If the glyph comes to depend on something else, it has to be
    // added here, or render() will keep the old glyph.
    return {itemKindName(item.kind()), item.title(), mobileSiteIconKey(item), mobileTileHost(item).value_or(QString())};
}

} // namespace

// The container is held by reference and the callbacks keep a plain pointer to it, so it has to
// outlive the view. The item is the view's own copy, replaced through setItem().
MobileItemDetailView::MobileItemDetailView(rx::Container& container, VaultItem item, QWidget* parent)
    : PhoneItemView(parent), container_(container), item_(std::move(item))
{
    setObjectName(QStringLiteral("mobileItemDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->setSpacing(kSpace0);

    // Top bar: back, favourite, More.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kSpace12, kSpace8, kSpace12, kSpace8);
    rx::Container* c = &container_;
    // Callbacks and detached work may run after the page is gone, so they capture this guarded
    // pointer, which turns null when the view is destroyed, and test it before touching a member.
    QPointer<MobileItemDetailView> self(this);
    back_ = new ZavixIconButton(
        ZavixIcons::chevronLeft, [self] { if (self) self->pop(); }, pick(this, u"Back", u"返回"), 36, false, this);
    bar->addWidget(back_);
    bar->addStretch(1);
    // A tap only asks the vault service to toggle the favourite. The star itself changes when
    // render() next runs with an item whose favourite flag differs.
    favourite_ = new DetailFavouriteButton(
        [self, c] {
            if (self)
                c->notifier(vaultServiceProvider).toggleFavorite(self->item_.id());
        },
        pick(this, u"Favorite", u"收藏"), 36, this);
    favourite_->setObjectName(QStringLiteral("favourite"));
    bar->addWidget(favourite_);
    auto* more = new ZavixIconButton(
        ZavixIcons::dots,
        [self, c] {
            if (self)
                runDetached(self->showMoreMenu(), c->read(loggerProvider), QStringLiteral("Phone item: "));
        },
        pick(this, u"More", u"更多"), 36, false, this);
    more->setObjectName(QStringLiteral("more"));
    more_ = more;
    bar->addWidget(more);
    outer->addLayout(bar);
    // The bar's buttons are the page's first stops; Escape and Alt+Left go back.
    for (ZavixIconButton* button : {static_cast<ZavixIconButton*>(back_), favourite_, more})
        button->setKeyboardReachable(true);
    addBackKeys(this, [self] {
        if (self)
            self->pop();
    });

    body_ = new MobileScrollColumn(this);
    outer->addWidget(body_, 1);
    // The order matters: build() needs body_, render() needs the widgets and rows_ that build()
    // creates, and the code refresh started by restartCode() ends in showCode(), which looks up
    // the totp row.
    build();
    render();
    restartCode();
}

MobileItemDetailView::~MobileItemDetailView() = default;

void MobileItemDetailView::setItem(const VaultItem& item)
{
    // The running code depends only on the item and its secret. An edit to the title or notes
    // therefore leaves the timer and the current code alone, while another id or another secret
    // drops the code and starts again.
    const bool other = item.id() != item_.id() || item.totp() != item_.totp();
    item_ = item;
    // The old code is cleared before render(), so the previous item's code is not shown under the
    // new item's title while the first refresh is pending.
    if (other) {
        // The seconds left keep their value until the next code.
        code_.reset();
        codeFailed_ = false;
    }
    render();
    if (other)
        restartCode();
}

// Stops the current code cycle and starts a new one if the item has a secret. A missing secret and
// an empty one are treated alike: the old cycle ends and no new one begins.
void MobileItemDetailView::restartCode()
{
    timer_.cancel();
    // Cancelling the timer stops the next tick but not a refresh that is already waiting for its
    // result. Raising the counter covers that: a refresh started with generation 3 finds 4 here
    // when it resumes and leaves without touching the page.
    ++generation_;
    if (item_.totp().value_or(QString()).isEmpty())
        return;
    // Asks for the first code straight away rather than after the first one-second tick.
    runDetached(refreshCode(generation_), container_.read(loggerProvider), QStringLiteral("Phone item code: "));
    const int generation = generation_;
    // Every second on the injected scheduler, for as long as the view lives.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, generation, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if (generation != generation_)
            return;
        // The next tick is set up before the refresh starts, so a slow or failing code generation
        // does not break the chain. The function refers to itself weakly, since a strong reference
        // would make it keep itself alive for ever.
        if (const auto again = weak.lock())
            timer_ = container_.scheduler().singleShot(1000, *again);
        runDetached(refreshCode(generation), container_.read(loggerProvider), QStringLiteral("Phone item code: "));
    };
    // This member holds the lasting strong reference to the tick function. Without it the weak
    // pointer inside could not be locked after this method returns, and the ticking would stop
    // after one round.
    ticker_ = tick;
    timer_ = container_.scheduler().singleShot(1000, *tick);
}

// Generates the code and the seconds left in one call and stores both. As it runs on every tick,
// the countdown comes from the service's result and is not counted down here, so the code and its
// seconds always belong together.
QCoro::Task<void> MobileItemDetailView::refreshCode(int generation)
{
    const QPointer<MobileItemDetailView> alive(this);
    // The secret and the service are taken into locals before the wait, so the coroutine does not
    // need item_ or the view while it is suspended.
    const QString secret = item_.totp().value_or(QString());
    std::shared_ptr<TotpService> service = container_.read(totpServiceProvider);
    std::optional<TotpResult> result;
    try {
        QCoro::Task<TotpResult> generate = service->generate(secret);
        result = co_await generate;
    } catch (...) {
        // An exception from the generator is turned into an empty result, so a bad secret shows as
        // a row without a code instead of ending the detached task with an error.
        result.reset();
    }
    // The guard has to be tested first, because generation_ is a member and must not be read once
    // the view is gone. The second test drops a result for a secret that has been replaced since.
    if (!alive || generation != generation_)
        co_return;
    if (result) {
        code_ = result->code;
        remaining_ = result->secondsRemaining;
        codeFailed_ = false;
    } else {
        // On failure the old code is removed, so it cannot be copied as if it were current.
        // remaining_ keeps its last value, and the next tick tries again.
        code_.reset();
        codeFailed_ = true;
    }
    showCode();
}

// Updates just the totp row, so the tick does not run the whole of render() every second. The copy
// button is hidden while there is no code to copy.
void MobileItemDetailView::showCode()
{
    const FieldRow& row = rows_.value(QStringLiteral("totp"));
    row.value->setText(detailCodeText(code_));
    row.copy->setVisible(code_.has_value() && !code_->isEmpty());
    // The cast relies on build() having given the totp row a DetailRemainBadge as its action.
    // Another widget there would need a change here too.
    static_cast<DetailRemainBadge*>(row.action)->setSeconds(remaining_);
}

void MobileItemDetailView::togglePassword()
{
    passwordShown_ = !passwordShown_;
    render();
}

// Returns the text as displayed, so a hidden password comes back in its masked form. An unknown
// key gives an empty FieldRow, whose null row leads to an empty string, the same answer as for a
// hidden row.
QString MobileItemDetailView::rowValue(const QString& key) const
{
    const FieldRow row = rows_.value(key);
    return row.row && !row.row->isHidden() ? row.value->text() : QString();
}

QWidget* MobileItemDetailView::rowCopyButton(const QString& key) const
{
    const FieldRow row = rows_.value(key);
    // The website row is built without a copy button, so this is null for it even while the row is
    // shown.
    return row.row && !row.row->isHidden() ? row.copy : nullptr;
}

QWidget* MobileItemDetailView::openWebsiteButton() const
{
    return shown(QStringLiteral("website")) ? rows_.value(QStringLiteral("website")).action : nullptr;
}

QWidget* MobileItemDetailView::healthHint() const
{
    return healthHint_->isHidden() ? nullptr : healthHint_;
}

bool MobileItemDetailView::shown(const QString& key) const
{
    const FieldRow row = rows_.value(key);
    // isHidden() tells whether the row itself was hidden, whereas isVisible() would also be false
    // while the page or a parent is not on screen yet.
    return row.row && !row.row->isHidden();
}

// Creates the widgets once, with their callbacks, and leaves the parts that depend on the item
// empty or hidden. render() has to follow before the page shows the item.
void MobileItemDetailView::build()
{
    QVBoxLayout* column = body_->setUp(24);
    QWidget* content = body_->content();
    QPointer<MobileItemDetailView> self(this);

    // Header.
    glyph_ = makeMobileItemGlyph(container_, item_, 72, 18, false, content);
    // Remembers what the glyph was made from, so the first render() finds the same key and does
    // not make it a second time.
    glyphKey_ = glyphKeyOf(item_);
    column->addWidget(glyph_, 0, Qt::AlignHCenter);
    title_ = new ZavixLabel(QString(), ZavixTextStyles::title(), ZavixColorRole::text, content);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    meta_ = new ZavixLabel(QString(), detailStyle(ZavixTextSize::caption, 400), ZavixColorRole::textSecondary, content);
    meta_->setAlignment(Qt::AlignHCenter);
    column->addWidget(meta_);
    badgesBox_ = new QWidget(content);
    auto* badgeRow = new QHBoxLayout(badgesBox_);
    badgeRow->setContentsMargins(kNoMargins);
    badgeRow->setSpacing(kSpace6);
    // The two stretches centre the badges: render() inserts each badge just before the last
    // stretch, which keeps one stretch on either side.
    badgeRow->addStretch(1);
    badgeRow->addStretch(1);
    badgesBox_->hide();
    column->addWidget(badgesBox_);

    // The field card: rows with hairlines between them, each shown while the item has its field.
    card_ = new MobileBoxedRows(
        {.radius = kRadiusXl, .margins = QMargins(14, 4, 10, 4), .dividerStart = 14, .dividerThickness = 0.5}, content);
    // Builds one row: label above value, then an optional action, then an optional copy button.
    // The row is filed in rows_ under its key, which the other methods use to find it, so a key
    // must be spelt the same everywhere.
    const auto addRow = [&](const QString& key, const QString& label, bool mono, QWidget* action, bool copies) {
        FieldRow field;
        field.row = new QWidget(card_);
        auto* h = new QHBoxLayout(field.row);
        h->setContentsMargins(kSpace0, kSpace10, kSpace0, kSpace10);
        h->setSpacing(kSpace6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(kSpace2);
        texts->addWidget(new ZavixLabel(label, detailStyle(ZavixTextSize::small, 400), ZavixColorRole::textTertiary, field.row));
        field.value = new ZavixLabel(QString(), detailStyle(ZavixTextSize::body, 400, mono), ZavixColorRole::text, field.row);
        field.value->setMaxLines(2);
        texts->addWidget(field.value);
        h->addLayout(texts, 1);
        if (action) {
            // The actions are created without a parent, so this hands each one to its row, which
            // then owns and deletes it.
            action->setParent(field.row);
            h->addWidget(action);
            field.action = action;
        }
        if (copies) {
            field.copy = new ZavixIconButton(
                ZavixIcons::copy,
                [self, key, label] {
                    // The callback reads the item rather than the label, so it copies the real
                    // password while the row shows the mask. Any key other than totp and username
                    // falls through to the password, so a new row that can be copied needs its own
                    // case here.
                    if (!self)
                        return;
                    // The code row copies the code shown at the time of the tap.
                    const QString now = key == QLatin1String("totp") ? self->code_.value_or(QString())
                                        : key == QLatin1String("username") ? self->item_.username().value_or(QString())
                                                                           : self->item_.password().value_or(QString());
                    self->copy(now, label);
                },
                pick(this, u"Copy", u"复制"), 28, false, field.row);
            field.copy->setObjectName(QStringLiteral("copy_") + key);
            h->addWidget(field.copy);
        }
        // Rows start hidden, and render() shows those whose field the item has.
        field.row->hide();
        card_->column()->addWidget(field.row);
        rows_.insert(key, field);
    };
    addRow(QStringLiteral("username"), pick(this, u"Username", u"用户名"), true, nullptr, true);
    auto* eye = new ZavixIconButton(ZavixIcons::eye, [self] { if (self) self->togglePassword(); },
                                    pick(this, u"Show password", u"显示密码"), 28);
    eye->setObjectName(QStringLiteral("eye"));
    addRow(QStringLiteral("password"), pick(this, u"Password", u"密码"), true, eye, true);
    addRow(QStringLiteral("totp"), pick(this, u"One-time code", u"一次性验证码"), true,
           new DetailRemainBadge(remaining_, nullptr), true);
    // It opens the first website the item has at the time of the tap.
    auto* open = new ZavixIconButton(
        ZavixIcons::external,
        [self] {
            if (self && !self->item_.urls().isEmpty())
                self->openUrl(self->item_.urls().first());
        },
        pick(this, u"Open in browser", u"在浏览器中打开"), 28);
    open->setObjectName(QStringLiteral("openWebsite"));
    addRow(QStringLiteral("website"), pick(this, u"Website", u"网址"), false, open, false);
    card_->hide();
    column->addWidget(card_);

    healthHint_ = new HintCard(ZavixIcons::shield, HintTone::success,
                               pick(this, u"This account looks healthy", u"此账户安全状态良好"),
                               pick(this, u"Strength: very strong · No known breach · 2FA enabled",
                                    u"密码强度:极强 · 未在已知泄露中出现 · 已启用双重验证"),
                               content);
    healthHint_->hide();
    column->addWidget(healthHint_);

    notesTitle_ = new ZavixLabel(pick(this, u"Notes", u"备注"), detailStyle(ZavixTextSize::caption, 600),
                                 ZavixColorRole::textSecondary, content);
    notesTitle_->hide();
    column->addWidget(notesTitle_);
    notesBox_ = new MobileBoxedRows({.radius = kRadiusLg, .margins = QMargins(14, 12, 14, 12)}, content);
    ZavixTextStyle notesStyle = detailStyle(ZavixTextSize::body, 400);
    notesStyle.height = 1.6;
    notes_ = new ZavixLabel(QString(), notesStyle, ZavixColorRole::textSecondary, notesBox_);
    notes_->setObjectName(QStringLiteral("notes"));
    notesBox_->column()->addWidget(notes_);
    notesBox_->hide();
    column->addWidget(notesBox_);

    // The two copy buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kSpace10);
    // The primary button's options are copied from these, so the icon and full width set here
    // apply to both buttons and only the variant differs.
    ZavixButton::Options secondary;
    secondary.variant = ZavixButtonVariant::secondary;
    secondary.leadingIcon = ZavixIcons::copy;
    secondary.fullWidth = true;
    const QString userLabel = pick(this, u"Username", u"用户名");
    const QString passLabel = pick(this, u"Password", u"密码");
    // These two buttons stay on the page at all times. render() disables one when its field is
    // absent, while the rows in the card are hidden instead.
    copyUser_ = new ZavixButton(
        pick(this, u"Copy username", u"复制用户名"),
        [self, userLabel] { if (self) self->copy(self->item_.username().value_or(QString()), userLabel); }, secondary,
        content);
    ZavixButton::Options primary = secondary;
    primary.variant = ZavixButtonVariant::primary;
    copyPass_ = new ZavixButton(
        pick(this, u"Copy password", u"复制密码"),
        [self, passLabel] { if (self) self->copy(self->item_.password().value_or(QString()), passLabel); }, primary,
        content);
    buttons->addWidget(copyUser_, 1);
    buttons->addWidget(copyPass_, 1);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Brings every widget in line with item_, passwordShown_ and the last code. It can run any number
// of times, and it remakes only the glyph and the badges, and those only when their keys have
// changed.
void MobileItemDetailView::render()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    static_cast<DetailFavouriteButton*>(favourite_)->setFavourite(item_.favorite());
    const bool hasCode = !item_.totp().value_or(QString()).isEmpty();

    // Header. The glyph has nothing to set: it is made again for another look.
    if (glyphKeyOf(item_) != glyphKey_) {
        replaceInLayout(glyph_, makeMobileItemGlyph(container_, item_, 72, 18, false, body_->content()));
        glyphKey_ = glyphKeyOf(item_);
    }
    title_->setText(item_.title());
    QStringList meta;
    if (item_.host() && !item_.host()->isEmpty())
        meta << *item_.host();
    // The vault label is read afresh at each render. The personal vault label stands in while
    // there is no value yet, and also when the provider reports an error, even if it still holds a
    // value.
    const rx::AsyncValue<VaultInfo>& info = container_.read(vaultInfoProvider);
    meta << (info.valueOrNull() && !info.hasError() ? vaultDisplayLabel(l10n, *info.valueOrNull())
                                                    : pick(this, u"Personal Vault", u"个人保险库"));
    // Empty parts are dropped before joining, so the line never starts or ends with a separator.
    meta.removeAll(QString());
    meta_->setText(meta.join(QStringLiteral(" · ")));

    QStringList badges;
    struct Badge {
        QString label;
        ZavixBadgeTone tone;
        std::optional<ZavixIcons> icon;
    };
    std::vector<Badge> wanted;
    if (hasAiMarker(item_))
        wanted.push_back({QStringLiteral("AI"), ZavixBadgeTone::primary, ZavixIcons::shield});
    // Marker tags are skipped without being counted, and at most two others are shown. For a
    // marker tag followed by work, bank and home, the badges are work and bank.
    int tags = 0;
    for (const QString& tag : item_.tags()) {
        if (isAiMarkerTag(tag) || tags >= 2)
            continue;
        ++tags;
        wanted.push_back({tag, ZavixBadgeTone::neutral, std::nullopt});
    }
    if (hasCode)
        wanted.push_back({pick(this, u"2FA enabled", u"2FA 已启用"), ZavixBadgeTone::success, ZavixIcons::shield});
    for (const Badge& b : wanted)
        badges << b.label;
    // Only the labels are compared, in order. That is enough because tone and icon follow from the
    // kind of badge, though a badge that can change its tone under the same label would need more
    // than this.
    if (badges != badges_) {
        // Badges take no focus: the row is made again when they change.
        badges_ = badges;
        auto* row = static_cast<QHBoxLayout*>(badgesBox_->layout());
        // Deleting a badge also takes it out of the layout, which leaves the two stretches. With a
        // count of 2 the first new badge goes in at index 1 and the next, with a count of 3, at
        // index 2, so they keep their order.
        qDeleteAll(badgesBox_->findChildren<ZavixBadge*>(QString(), Qt::FindDirectChildrenOnly));
        for (const Badge& b : wanted)
            row->insertWidget(row->count() - 1, new ZavixBadge(b.label, b.tone, b.icon, false, nullptr, badgesBox_));
    }
    badgesBox_->setVisible(!badges_.isEmpty());

    // A row shows when its value is present, even if the text is empty. A hidden row keeps its old
    // text, which is why rowValue() checks that the row is shown before reading it.
    const auto showRow = [&](const QString& key, const std::optional<QString>& value) {
        const FieldRow& row = rows_.value(key);
        row.row->setVisible(value.has_value());
        if (value)
            row.value->setText(*value);
    };
    showRow(QStringLiteral("username"), item_.username());
    showRow(QStringLiteral("password"), item_.password() ? std::optional(passwordShown_ ? *item_.password()
                                                                                         : maskedPassword(*item_.password()))
                                                         : std::nullopt);
    // The eye button is the password row's action, set in build(). Its icon and tooltip describe
    // what the next tap will do, so they change along with the text.
    auto* eye = static_cast<ZavixIconButton*>(rows_.value(QStringLiteral("password")).action);
    eye->setIcon(passwordShown_ ? ZavixIcons::eyeOff : ZavixIcons::eye);
    eye->setTooltipText(passwordShown_ ? pick(this, u"Hide password", u"隐藏密码") : pick(this, u"Show password", u"显示密码"));
    showRow(QStringLiteral("totp"), hasCode ? std::optional(detailCodeText(code_)) : std::nullopt);
    // showRow() sets only the text, so showCode() follows to set the copy button and the badge,
    // which matters when setItem() has just cleared the code.
    if (hasCode)
        showCode();
    showRow(QStringLiteral("website"),
            item_.urls().isEmpty() ? std::nullopt : std::optional(websiteRowText(item_.urls().first())));
    // Repeats the conditions of the four rows above, so the card disappears when none of them is
    // shown. A new row needs its condition added here as well.
    card_->setVisible(item_.username() || item_.password() || hasCode || !item_.urls().isEmpty());
    card_->update();

    healthHint_->setVisible(showsHealthHint(item_));
    // Notes count only when they hold text. An empty string hides both the title and the box.
    const bool hasNotes = item_.notes() && !item_.notes()->isEmpty();
    notesTitle_->setVisible(hasNotes);
    notesBox_->setVisible(hasNotes);
    notes_->setText(item_.notes().value_or(QString()));

    copyUser_->setEnabled(item_.username().has_value());
    copyPass_->setEnabled(item_.password().has_value());
}

// Takes the plain value from the row buttons and the two large buttons alike. The label is the
// field's localized name, and the item's id goes along with the copy.
void MobileItemDetailView::copy(const QString& value, const QString& label)
{
    runDetached(copySensitiveWithToast(this, container_, label, value, item_.id()), container_.read(loggerProvider),
                QStringLiteral("Phone item copy: "));
}

void MobileItemDetailView::openUrl(const QString& url)
{
    const QString target = mobileUrlToOpen(url);
    // An empty target means there is nothing to open, and the tap ends here without a message.
    if (target.isEmpty())
        return;
    // Only web addresses open; anything else is refused with its toast.
    openExternalLink(this, target);
}

void MobileItemDetailView::pop()
{
    // Asks whether the router exists before reading it, so in a container without one going back
    // does nothing.
    if (container_.exists(appRouterProvider))
        container_.read(appRouterProvider)->pop();
}

// Decides which entries the menu has and their order; showMoreMenu() adds the words and icons. A
// trashed item gets no share entry, so without a security alert its list is edit, history,
// duplicate, ai_toggle, archive and trash.
QStringList MobileItemDetailView::moreMenuValues() const
{
    QStringList values{QStringLiteral("edit"), QStringLiteral("history"), QStringLiteral("duplicate")};
    if (!item_.isTrashed())
        values << QStringLiteral("share");
    // An item that is already ignored keeps this entry even without an alert, because the same
    // entry is what includes it again.
    if (item_.watchtowerIgnored() || hasWatchtowerAlert(container_.notifier(vaultServiceProvider), item_))
        values << QStringLiteral("watchtower_ignore");
    values << QStringLiteral("ai_toggle") << QStringLiteral("archive") << QStringLiteral("trash");
    return values;
}

QCoro::Task<void> MobileItemDetailView::showMoreMenu()
{
    const VaultItem item = item_;
    const QPointer<MobileItemDetailView> alive(this);
    QList<AdaptiveMenuItem<QString>> entries;
    // The last branch takes every value not named before it and shows it as the red trash entry. A
    // value added to moreMenuValues() needs its own branch here.
    for (const QString& value : moreMenuValues()) {
        if (value == QLatin1String("edit"))
            entries.append({value, pick(this, u"Edit", u"编辑"), ZavixIcons::edit});
        else if (value == QLatin1String("history"))
            entries.append({value, pick(this, u"View history", u"查看历史版本"), ZavixIcons::history});
        else if (value == QLatin1String("duplicate"))
            entries.append({value, pick(this, u"Duplicate item", u"复制条目"), ZavixIcons::duplicate});
        else if (value == QLatin1String("share"))
            entries.append({value, pick(this, u"Share with someone", u"分享给他人"), ZavixIcons::attach});
        else if (value == QLatin1String("watchtower_ignore"))
            entries.append({value,
                            item.watchtowerIgnored() ? pick(this, u"Include in Security Check", u"纳入安全监测")
                                                     : pick(this, u"Ignore in Security Check", u"从安全监测忽略"),
                            ZavixIcons::shield});
        else if (value == QLatin1String("ai_toggle"))
            entries.append({value,
                            hasAiMarker(item) ? pick(this, u"Block AI access", u"禁止 AI 读取")
                                              : pick(this, u"Allow AI access", u"允许 AI 读取"),
                            ZavixIcons::eye});
        else if (value == QLatin1String("archive"))
            entries.append({value,
                            item.isArchived() ? pick(this, u"Unarchive", u"取消归档")
                                              : pick(this, u"Archive", u"归档"),
                            ZavixIcons::folder});
        else
            entries.append({value, pick(this, u"Move to Trash", u"移到回收站"), ZavixIcons::trash, true});
    }
    QCoro::Task<std::optional<QString>> choosing = showAdaptiveMenu<QString>(this, entries);
    const std::optional<QString> chosen = co_await choosing;
    // The menu can stay open while the page is closed, so the view is checked again before a
    // member coroutine is started on it.
    if (!chosen || !alive)
        co_return;
    QCoro::Task<void> action = runMoreAction(*chosen);
    co_await action;
}

// The value is taken by copy, so it lives in the coroutine itself and stays valid across the wait
// for the confirmation.
QCoro::Task<void> MobileItemDetailView::runMoreAction(QString value)
{
    // The item is fixed here, before any dialog opens. If setItem() brings another item while the
    // question is open, the action still applies to the one named in the message.
    const VaultItem item = item_;
    const QPointer<MobileItemDetailView> alive(this);
    rx::Container* c = &container_;
    // What follows is told in the window: archiving and trashing leave this view.
    const QPointer<QWidget> window = this->window();
    // Captures the container, the item and the window but not the view, so the action can carry on
    // after pop() has closed the page.
    const auto runShared = [c, item, window](const QString& v) {
        runDetached(ItemActionsMenu::run(*c, item, v, window), c->read(loggerProvider),
                    QStringLiteral("Phone item action: "));
    };
    if (value == QLatin1String("edit")) {
        editMobileItem(container_, item.id());
    } else if (value == QLatin1String("history")) {
        auto* section = new ItemHistorySection(container_, item);
        openBottomSheet(this, new MobileSheet(pick(this, u"View history", u"查看历史版本"), section, 0.85));
    } else if (value == QLatin1String("archive")) {
        // The action is started before pop(), and it does not wait for the result: the page closes
        // at once.
        runShared(value);
        pop();
    } else if (value == QLatin1String("trash")) {
        ConfirmDialog::Options options;
        options.cancelLabel = pick(this, u"Cancel", u"取消");
        options.dangerConfirm = true;
        options.tone = HintToneSeed::danger;
        options.icon = ZavixIcons::trash;
        const QString message =
            pick(this,
                 QStringLiteral("\"%1\" will be moved to Trash. You can restore it under Settings → Trash "
                                "(auto-deleted after 30 days). Continue?"),
                 QStringLiteral("「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?"))
                .arg(item.title());
        const QString label = pick(this, u"Move to Trash", u"移到回收站");
        QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(this, label, message, label, options);
        const ConfirmAnswer answer = co_await ask;
        // Anything but a clear confirmation leaves the item alone. The view may also have gone
        // while the dialog was open, and pop() below needs it.
        if (answer != ConfirmAnswer::confirmed || !alive)
            co_return;
        runShared(value);
        pop();
    } else {
        // Duplicate (from the item read in full), share, the security check
        // and AI access: the item actions, awaited and reported.
        runShared(value);
    }
}

} // namespace pelmora::ui
