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
        favourite_ = favourite;
        setIcon(favourite ? ZavixIcons::starFill : ZavixIcons::star);
    }
    bool isFavourite() const { return favourite_; }

protected:
    QColor glyphColour(const ZavixIconButtonColors& colours) const override
    {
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
    void setSeconds(int seconds)
    {
        seconds_ = seconds;
        update();
    }
    QColor color() const { return seconds_ > kDetailWarnSeconds ? scheme().success : scheme().warning; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = color();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c, 0.12));
        p.drawRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
        p.setPen(c);
        p.setFont(zavixFont(kTextSize, 600));
        p.drawText(rect(), Qt::AlignCenter, QString::number(seconds_) + QLatin1Char('s'));
    }

private:
    int seconds_;
};

} // namespace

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
    QPointer<MobileItemDetailView> self(this);
    back_ = new ZavixIconButton(
        ZavixIcons::chevronLeft, [self] { if (self) self->pop(); }, pick(this, u"Back", u"返回"), 36, false, this);
    bar->addWidget(back_);
    bar->addStretch(1);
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
    render();
    restartCode();
}

MobileItemDetailView::~MobileItemDetailView() = default;

void MobileItemDetailView::setItem(const VaultItem& item)
{
    const bool other = item.id() != item_.id() || item.totp() != item_.totp();
    item_ = item;
    if (other) {
        // The seconds left keep their value until the next code.
        code_.reset();
        codeFailed_ = false;
    }
    render();
    if (other)
        restartCode();
}

void MobileItemDetailView::restartCode()
{
    timer_.cancel();
    ++generation_;
    if (item_.totp().value_or(QString()).isEmpty())
        return;
    runDetached(refreshCode(generation_), container_.read(loggerProvider), QStringLiteral("Phone item code: "));
    const int generation = generation_;
    // Every second on the injected scheduler, for as long as the view lives.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, generation, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if (generation != generation_)
            return;
        if (const auto again = weak.lock())
            timer_ = container_.scheduler().singleShot(1000, *again);
        runDetached(refreshCode(generation), container_.read(loggerProvider), QStringLiteral("Phone item code: "));
    };
    ticker_ = tick;
    timer_ = container_.scheduler().singleShot(1000, *tick);
}

QCoro::Task<void> MobileItemDetailView::refreshCode(int generation)
{
    const QPointer<MobileItemDetailView> alive(this);
    const QString secret = item_.totp().value_or(QString());
    std::shared_ptr<TotpService> service = container_.read(totpServiceProvider);
    std::optional<TotpResult> result;
    try {
        QCoro::Task<TotpResult> generate = service->generate(secret);
        result = co_await generate;
    } catch (...) {
        result.reset();
    }
    if (!alive || generation != generation_)
        co_return;
    if (result) {
        code_ = result->code;
        remaining_ = result->secondsRemaining;
        codeFailed_ = false;
    } else {
        code_.reset();
        codeFailed_ = true;
    }
    if (ZavixLabel* value = values_.value(QStringLiteral("totp")))
        value->setText(detailCodeText(code_));
    if (QWidget* copyButton = copies_.value(QStringLiteral("totp")))
        copyButton->setVisible(code_.has_value() && !code_->isEmpty());
    if (codeBadge_)
        static_cast<DetailRemainBadge*>(codeBadge_)->setSeconds(remaining_);
}

void MobileItemDetailView::togglePassword()
{
    passwordShown_ = !passwordShown_;
    render();
}

QString MobileItemDetailView::rowValue(const QString& key) const
{
    const ZavixLabel* label = values_.value(key);
    return label ? label->text() : QString();
}

QWidget* MobileItemDetailView::rowCopyButton(const QString& key) const
{
    return copies_.value(key);
}

void MobileItemDetailView::render()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    static_cast<DetailFavouriteButton*>(favourite_)->setFavourite(item_.favorite());
    QVBoxLayout* column = body_->reset(24);
    QWidget* content = body_->content();
    values_.clear();
    copies_.clear();
    codeBadge_ = nullptr;
    openWebsite_ = nullptr;
    healthHint_ = nullptr;
    badges_.clear();
    QPointer<MobileItemDetailView> self(this);
    const bool hasCode = !item_.totp().value_or(QString()).isEmpty();

    // Header.
    column->addWidget(makeMobileItemGlyph(container_, item_, 72, 18, false, content), 0, Qt::AlignHCenter);
    auto* title = new ZavixLabel(item_.title(), ZavixTextStyles::title(), ZavixColorRole::text, content);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QStringList meta;
    if (item_.host() && !item_.host()->isEmpty())
        meta << *item_.host();
    const rx::AsyncValue<VaultInfo>& info = container_.read(vaultInfoProvider);
    meta << (info.valueOrNull() && !info.hasError() ? vaultDisplayLabel(l10n, *info.valueOrNull())
                                                    : pick(this, u"Personal Vault", u"个人保险库"));
    meta.removeAll(QString());
    auto* metaLine = new ZavixLabel(meta.join(QStringLiteral(" · ")), detailStyle(ZavixTextSize::caption, 400),
                                    ZavixColorRole::textSecondary, content);
    metaLine->setAlignment(Qt::AlignHCenter);
    column->addWidget(metaLine);
    if (!item_.tags().isEmpty() || hasCode) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kSpace6);
        row->addStretch(1);
        if (hasAiMarker(item_)) {
            badges_ << QStringLiteral("AI");
            row->addWidget(new ZavixBadge(QStringLiteral("AI"), ZavixBadgeTone::primary, ZavixIcons::shield, false, nullptr,
                                          content));
        }
        int tags = 0;
        for (const QString& tag : item_.tags()) {
            if (isAiMarkerTag(tag) || tags >= 2)
                continue;
            ++tags;
            badges_ << tag;
            row->addWidget(new ZavixBadge(tag, ZavixBadgeTone::neutral, std::nullopt, false, nullptr, content));
        }
        if (hasCode) {
            const QString enabled = pick(this, u"2FA enabled", u"2FA 已启用");
            badges_ << enabled;
            row->addWidget(new ZavixBadge(enabled, ZavixBadgeTone::success, ZavixIcons::shield, false, nullptr, content));
        }
        row->addStretch(1);
        column->addLayout(row);
    }

    // Field card.
    // The field card: rows with hairlines between them.
    auto* card = new MobileBoxedRows(
        {.radius = kRadiusXl, .margins = QMargins(14, 4, 10, 4), .dividerStart = 14, .dividerThickness = 0.5}, content);
    const auto addRow = [&](const QString& key, const QString& label, const QString& value, bool mono,
                            QWidget* action, std::optional<QString> copyValue) {
        auto* row = new QWidget(card);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(kSpace0, kSpace10, kSpace0, kSpace10);
        h->setSpacing(kSpace6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(kSpace2);
        texts->addWidget(new ZavixLabel(label, detailStyle(ZavixTextSize::small, 400), ZavixColorRole::textTertiary, row));
        auto* valueLabel = new ZavixLabel(value, detailStyle(ZavixTextSize::body, 400, mono), ZavixColorRole::text, row);
        valueLabel->setMaxLines(2);
        values_.insert(key, valueLabel);
        texts->addWidget(valueLabel);
        h->addLayout(texts, 1);
        if (action) {
            action->setParent(row);
            h->addWidget(action);
        }
        if (copyValue) {
            const QString copied = *copyValue;
            auto* copyButton = new ZavixIconButton(
                ZavixIcons::copy,
                [self, key, label] {
                    if (!self)
                        return;
                    // The code row copies the code shown at the time of the tap.
                    const QString now = key == QLatin1String("totp") ? self->code_.value_or(QString())
                                        : key == QLatin1String("username") ? self->item_.username().value_or(QString())
                                                                           : self->item_.password().value_or(QString());
                    self->copy(now, label);
                },
                pick(this, u"Copy", u"复制"), 28, false, row);
            copyButton->setObjectName(QStringLiteral("copy_") + key);
            copies_.insert(key, copyButton);
            h->addWidget(copyButton);
            (void)copied;
        }
        card->column()->addWidget(row);
    };
    if (item_.username())
        addRow(QStringLiteral("username"), pick(this, u"Username", u"用户名"), *item_.username(), true, nullptr,
               *item_.username());
    if (item_.password()) {
        auto* eye = new ZavixIconButton(
            passwordShown_ ? ZavixIcons::eyeOff : ZavixIcons::eye, [self] { if (self) self->togglePassword(); },
            passwordShown_ ? pick(this, u"Hide password", u"隐藏密码") : pick(this, u"Show password", u"显示密码"),
            28);
        eye->setObjectName(QStringLiteral("eye"));
        addRow(QStringLiteral("password"), pick(this, u"Password", u"密码"),
               passwordShown_ ? *item_.password() : maskedPassword(*item_.password()), true, eye, *item_.password());
    }
    if (hasCode) {
        auto* badge = new DetailRemainBadge(remaining_, nullptr);
        codeBadge_ = badge;
        addRow(QStringLiteral("totp"), pick(this, u"One-time code", u"一次性验证码"), detailCodeText(code_), true,
               badge, code_.value_or(QString()));
        copies_.value(QStringLiteral("totp"))->setVisible(code_.has_value() && !code_->isEmpty());
    }
    if (!item_.urls().isEmpty()) {
        const QString url = item_.urls().first();
        auto* open = new ZavixIconButton(
            ZavixIcons::external, [self, url] { if (self) self->openUrl(url); },
            pick(this, u"Open in browser", u"在浏览器中打开"), 28);
        open->setObjectName(QStringLiteral("openWebsite"));
        openWebsite_ = open;
        addRow(QStringLiteral("website"), pick(this, u"Website", u"网址"), websiteRowText(url), false, open,
               std::nullopt);
    }
    if (card->column()->count() > 0)
        column->addWidget(card);
    else
        delete card;

    if (showsHealthHint(item_)) {
        auto* hint = new HintCard(ZavixIcons::shield, HintTone::success,
                                  pick(this, u"This account looks healthy", u"此账户安全状态良好"),
                                  pick(this, u"Strength: very strong · No known breach · 2FA enabled",
                                             u"密码强度:极强 · 未在已知泄露中出现 · 已启用双重验证"),
                                  content);
        healthHint_ = hint;
        column->addWidget(hint);
    }

    if (item_.notes() && !item_.notes()->isEmpty()) {
        column->addWidget(new ZavixLabel(pick(this, u"Notes", u"备注"), detailStyle(ZavixTextSize::caption, 600),
                                         ZavixColorRole::textSecondary, content));
        auto* box = new MobileBoxedRows({.radius = kRadiusLg, .margins = QMargins(14, 12, 14, 12)}, content);
        QVBoxLayout* inner = box->column();
        ZavixTextStyle notesStyle = detailStyle(ZavixTextSize::body, 400);
        notesStyle.height = 1.6;
        auto* notes = new ZavixLabel(*item_.notes(), notesStyle, ZavixColorRole::textSecondary, box);
        notes->setObjectName(QStringLiteral("notes"));
        inner->addWidget(notes);
        column->addWidget(box);
    }

    // The two copy buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kSpace10);
    ZavixButton::Options secondary;
    secondary.variant = ZavixButtonVariant::secondary;
    secondary.leadingIcon = ZavixIcons::copy;
    secondary.fullWidth = true;
    const QString userLabel = pick(this, u"Username", u"用户名");
    const QString passLabel = pick(this, u"Password", u"密码");
    copyUser_ = new ZavixButton(
        pick(this, u"Copy username", u"复制用户名"),
        [self, userLabel] { if (self) self->copy(self->item_.username().value_or(QString()), userLabel); }, secondary,
        content);
    copyUser_->setEnabled(item_.username().has_value());
    ZavixButton::Options primary = secondary;
    primary.variant = ZavixButtonVariant::primary;
    copyPass_ = new ZavixButton(
        pick(this, u"Copy password", u"复制密码"),
        [self, passLabel] { if (self) self->copy(self->item_.password().value_or(QString()), passLabel); }, primary,
        content);
    copyPass_->setEnabled(item_.password().has_value());
    buttons->addWidget(copyUser_, 1);
    buttons->addWidget(copyPass_, 1);
    column->addLayout(buttons);
    column->addStretch(1);
}

void MobileItemDetailView::copy(const QString& value, const QString& label)
{
    runDetached(copySensitiveWithToast(this, container_, label, value, item_.id()), container_.read(loggerProvider),
                QStringLiteral("Phone item copy: "));
}

void MobileItemDetailView::openUrl(const QString& url)
{
    const QString target = mobileUrlToOpen(url);
    if (target.isEmpty())
        return;
    // Only web addresses open; anything else is refused with its toast.
    openExternalLink(this, target);
}

void MobileItemDetailView::pop()
{
    if (container_.exists(appRouterProvider))
        container_.read(appRouterProvider)->pop();
}

QStringList MobileItemDetailView::moreMenuValues() const
{
    QStringList values{QStringLiteral("edit"), QStringLiteral("history"), QStringLiteral("duplicate")};
    if (!item_.isTrashed())
        values << QStringLiteral("share");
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
    if (!chosen || !alive)
        co_return;
    QCoro::Task<void> action = runMoreAction(*chosen);
    co_await action;
}

QCoro::Task<void> MobileItemDetailView::runMoreAction(QString value)
{
    const VaultItem item = item_;
    const QPointer<MobileItemDetailView> alive(this);
    rx::Container* c = &container_;
    // What follows is told in the window: archiving and trashing leave this view.
    const QPointer<QWidget> window = this->window();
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
