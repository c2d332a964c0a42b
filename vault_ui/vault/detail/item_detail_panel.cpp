/*
 * Shows the selected vault item and follows its changes. ItemDetailPane watches the selected
 * summary and its full detail, works out whether the read is loading, failed or done, and passes
 * item and state to an ItemDetailPanel. The panel builds its widgets in its constructor from the
 * rows and verdict of detail_rules. The pane offers a later change of the same item to takeChange,
 * which swaps header, verdict and footer in place; if it refuses, a new panel replaces the old
 * one. Strength scoring and copying finish asynchronously, so they hold guarded pointers to their
 * widgets.
 */
#include "vault_ui/vault/detail/item_detail_panel.h"
#include "app_core/models/ai_marker.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/actions/item_actions_menu.h"
#include "vault_ui/vault/detail/conflict_section.h"
#include "vault_ui/vault/detail/detail_parts.h"
#include "vault_ui/vault/detail/detail_rules.h"
#include "vault_ui/vault/detail/notes_view.h"
#include "vault_ui/vault/detail/passkey_fields.h"
#include "vault_ui/vault/detail/totp_field.h"
#include "vault_ui/vault/item/attachments_section.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/memory/secret_copy.h"
#include "platform/rx/rx.h"
#include "vault_ui/common/site_icons.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The top bar: the kind (or Back), the item's actions, a short divider,
// then Edit.
struct DetailTopBarMetrics {
    int height = 50;
    qreal kindGlyph = 14;
    int backButton = 32;
    int actionButton = 28;
    int dividerHeight = 16;
    qreal dividerWidth = 0.5; // thinner than the bar's own hairline
};
constexpr DetailTopBarMetrics kDetailTopBar{};

// The top bar's background with a hairline below.
class DetailTopBar : public ThemedWidget {
public:
    explicit DetailTopBar(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(kDetailTopBar.height); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), scheme().background);
        p.fillRect(QRectF(0, height() - kHairline, width(), kHairline), scheme().border);
    }
};

// The divider before Edit. A widget's size is in whole pixels, so the half-pixel width is reached
// in paintEvent, which fills only part of the widget.
class VerticalHairline : public ThemedWidget {
public:
    explicit VerticalHairline(QWidget* parent) : ThemedWidget(parent)
    {
        setFixedSize(kHairline, kDetailTopBar.dividerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRectF(0, 0, kDetailTopBar.dividerWidth, kDetailTopBar.dividerHeight),
                                scheme().border);
    }
};

// "2FA enabled" once the secret is known to produce codes.
class TwoFactorBadge : public QWidget {
public:
    TwoFactorBadge(rx::Container& container, QString secret, QWidget* parent) : QWidget(parent), secret_(std::move(secret))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kNoMargins);
        // rebuild() watches through `scope_`, so the scope is stored before the first run is asked
        // for.
        scope_ = std::make_unique<rx::WatchScope>(container, [this] { rebuild(); });
        scope_->rebuildNow();
    }

private:
    void rebuild()
    {
        const rx::AsyncValue<bool>& valid = scope_->watch(totpSecretValidProvider(secret_));
        // A value alone is not enough: it does not count while a new check is loading or after one
        // has failed.
        const bool show = !valid.isLoading() && !valid.hasError() && valid.valueOrNull() && *valid.valueOrNull();
        if (show && !badge_) {
            badge_ = new ZavixBadge(pick(this, u"2FA enabled", u"2FA 已启用"), ZavixBadgeTone::success, std::nullopt,
                                    false, nullptr, this);
            layout()->addWidget(badge_);
        }
        if (badge_)
            badge_->setVisible(show);
        // The wrapper is hidden along with the badge, so the layout around it leaves no gap.
        setVisible(show);
    }

    QString secret_;
    std::unique_ptr<rx::WatchScope> scope_;
    ZavixBadge* badge_ = nullptr;
};

// The password row's strength, once the generator service has scored it.
class StrengthBadge : public QWidget {
public:
    // `l10n` is the panel's: the badge may be scored before it joins the row.
    StrengthBadge(rx::Container& container, const QString& password, const AppLocalizations& l10n,
                  QWidget* parent = nullptr)
        : QWidget(parent), l10n_(l10n)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kNoMargins);
        std::shared_ptr<PasswordGeneratorService> service = container.read(passwordGeneratorServiceProvider);
        // The lambda captures nothing and takes all it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would die with this temporary lambda at the
        // first suspension. The shared pointer also keeps the service alive until the call ends.
        runDetached(
            // The request may outlive the row: its copy wipes itself.
            [](QPointer<StrengthBadge> self, std::shared_ptr<PasswordGeneratorService> svc,
               SecretCopy pw) -> QCoro::Task<void> {
                int score = -1;
                try {
                    QCoro::Task<int> call = svc->evaluateScore(pw.text());
                    score = co_await call;
                } catch (...) {
                    co_return; // no score, no badge
                }
                if (self)
                    self->show(std::clamp(score, 0, 4));
            }(this, service, SecretCopy(password)),
            container.read(loggerProvider), QStringLiteral("Detail: strength: "));
    }
    int score() const { return score_; }
    // Zero until the meter exists. show() calls updateGeometry() because the hint changes at that
    // moment.
    QSize sizeHint() const override { return meter_ ? meter_->sizeHint() : QSize(0, 0); }

private:
    // Runs once, when the score arrives. The name hides QWidget::show() inside this class, so a
    // call without arguments needs the base class's name.
    void show(int score)
    {
        // `score_` keeps the score itself, while the meter gets the level of badgeStrength, which
        // can be lower.
        score_ = score;
        // The hover text in the interface language, not the meter's own default.
        const int level = badgeStrength(score);
        meter_ = new PasswordStrengthMeter(level, strengthLabel(l10n_, level), strengthHint(l10n_, level), this);
        layout()->addWidget(meter_);
        updateGeometry();
        // The row places its trailing element on resize.
        if (QWidget* row = parentWidget()) {
            // A resize event with equal old and new sizes makes the row place its parts again
            // without changing its size. sendEvent delivers it before returning, so the event can
            // live on the stack.
            QResizeEvent again(row->size(), row->size());
            QCoreApplication::sendEvent(row, &again);
            row->update();
        }
    }

    // Held by reference, so it has to outlive the badge.
    const AppLocalizations& l10n_;
    PasswordStrengthMeter* meter_ = nullptr;
    int score_ = -1;
};

} // namespace

// ---- ItemDetailPanel

ItemDetailPanel::ItemDetailPanel(rx::Container& container, VaultItem item, ItemDetailPanelOptions options,
                                 QWidget* parent)
    : ThemedWidget(parent), container_(container), item_(std::move(item)), options_(std::move(options))
{
    // The top bar stays fixed above the scroll area, while header, body and footer scroll
    // together. The read state chosen here holds for the panel's whole life, since takeChange
    // accepts only a change from read to read.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace0);
    column->addWidget(buildTopBar());

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // No stop of the Tab chain of its own: the fields inside are the stops.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    followThemeScrollBars(scroll_);
    // Parented at once, so everything built inside reads the window's language.
    auto* body = new QWidget(this);
    body->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(kSpace28, kSpace24, kSpace28, kSpace32);
    col->setSpacing(kSpace0);

    header_ = buildHeader(body);
    col->addWidget(header_);
    col->addSpacing(kSpace20);
    // Header and footer stand outside the switch: while the read is loading or has failed, the
    // pane passes the list's summary as the item, and they are filled from that.
    switch (options_.readState) {
    case DetailReadState::loading: {
        // Placeholders where the fields and the verdict will be.
        loading_ = new QWidget(body);
        auto* lc = new QVBoxLayout(loading_);
        lc->setContentsMargins(kNoMargins);
        lc->setSpacing(kSpace0);
        auto* card = new DetailCard(kRadiusLg, false, loading_);
        auto* cc = new QVBoxLayout(card);
        cc->setContentsMargins(kSpace14, kSpace16, kSpace14, kSpace16);
        cc->addWidget(new ZavixSkeletonLines(4, 12, card));
        lc->addWidget(card);
        lc->addSpacing(kSpace20);
        lc->addWidget(makeDetailCaption(pick(this, u"Security status", u"安全状态"), loading_));
        lc->addSpacing(kSpace8);
        lc->addWidget(new ZavixSkeleton(-1, 64, 12, loading_));
        col->addWidget(loading_);
        break;
    }
    case DetailReadState::failed:
        readErrorCard_ = new HintCard(ZavixIcons::alert, HintTone::danger, std::nullopt, options_.readError, body);
        col->addWidget(readErrorCard_);
        break;
    case DetailReadState::read: {
        col->addWidget(buildFieldCard(body));
        if (QWidget* notes = buildNotes(body)) {
            col->addSpacing(kSpace16);
            col->addWidget(notes);
        }
        col->addSpacing(kSpace20);
        col->addWidget(makeDetailCaption(pick(this, u"Security status", u"安全状态"), body));
        col->addSpacing(kSpace8);
        const SecurityVerdict verdict = assessItem(AppLocalizations::of(this), item_, listedWeak());
        security_ = new HintCard(verdict.glyph, verdict.tone, verdict.title, verdict.body, body);
        col->addWidget(security_);
        conflicts_ = new ConflictSection(container_, item_.id(), body);
        col->addWidget(conflicts_);
        // An item in the trash gets no attachments section. takeChange refuses a change of the
        // trash state, so the section never has to appear or vanish in place.
        if (!item_.isTrashed()) {
            col->addSpacing(kSpace20);
            attachments_ = new AttachmentsSection(container_, item_, body);
            col->addWidget(attachments_);
        }
        break;
    }
    }
    col->addSpacing(kSpace24);
    footer_ = buildFooter(body);
    col->addWidget(footer_);
    // Takes up the spare height, so short content stays at the top.
    col->addStretch(1);
    // The scroll area takes ownership of `body` here. Qt wants the widget's layout to be in place
    // before this call.
    scroll_->setWidget(body);
    column->addWidget(scroll_, 1);
}

ItemDetailPanel::~ItemDetailPanel() = default;

void ItemDetailPanel::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

// Built once per panel. takeChange later refreshes only the star and refuses changes of
// `showBack`, the addresses and the trash state, on which this bar depends.
QWidget* ItemDetailPanel::buildTopBar()
{
    auto* bar = new DetailTopBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setSpacing(kSpace0);
    if (options_.showBack) {
        row->setContentsMargins(kSpace10, kSpace0, kSpace0, kSpace0);
        auto* back = new ZavixIconButton(
            ZavixIcons::chevronLeft,
            [this] {
                // `options_` is read at the press, so callbacks replaced by takeChange work
                // without a new button.
                if (options_.onBack)
                    options_.onBack();
            },
            pick(this, u"Back", u"返回"), kDetailTopBar.backButton, false, bar);
        row->addWidget(back);
        row->addSpacing(kSpace2);
    } else {
        row->setContentsMargins(kSpace18, kSpace0, kSpace0, kSpace0);
        row->addWidget(new ZavixIcon(kindGlyph(item_.kind()), kDetailTopBar.kindGlyph, ZavixColorRole::textSecondary,
                                     bar),
                       0, Qt::AlignVCenter);
        row->addSpacing(kSpace8);
        auto* kind = new ZavixLabel(itemKindLabel(AppLocalizations::of(this), item_.kind()), ZavixTextStyle{ZavixTextSize::caption, 400},
                                    ZavixColorRole::textSecondary, bar);
        kind->setMaxLines(1);
        row->addWidget(kind, 1, Qt::AlignVCenter);
    }
    if (options_.showBack)
        row->addStretch(1);

    const QString id = item_.id();
    rx::Container* container = &container_;
    // A press only asks the vault service to toggle. The icon here follows when the pane passes in
    // the changed item.
    favorite_ = new ZavixIconButton(
        ZavixIcons::star, [container, id] { container->notifier(vaultServiceProvider).toggleFavorite(id); },
        QString(), kDetailTopBar.actionButton, false, bar);
    applyFavorite();
    row->addWidget(favorite_);
    if (!item_.urls().isEmpty()) {
        const QString first = item_.urls().first();
        openWebsite_ = new ZavixIconButton(
            ZavixIcons::external, [this, first] { openLink(first); }, pick(this, u"Open website", u"打开网站"),
            kDetailTopBar.actionButton, false, bar);
        row->addWidget(openWebsite_);
    }
    if (options_.onMore) {
        auto* more = new ZavixIconButton(ZavixIcons::dots, nullptr, pick(this, u"More", u"更多"),
                                         kDetailTopBar.actionButton, false, bar);
        // Set after construction because the handler passes the button itself as the menu's
        // anchor.
        more->setOnPressed([this, more] { options_.onMore(more); });
        row->addWidget(more);
        more_ = more;
    }
    row->addSpacing(kSpace6);
    row->addWidget(new VerticalHairline(bar), 0, Qt::AlignVCenter);
    row->addSpacing(kSpace6);
    ZavixButton::Options editOptions;
    editOptions.variant = ZavixButtonVariant::secondary;
    editOptions.size = ZavixButtonSize::sm;
    editOptions.leadingIcon = ZavixIcons::edit;
    // An item in the trash is restored before it is edited: its Edit is shown disabled.
    std::function<void()> onEdit;
    if (!item_.isTrashed())
        onEdit = [this] {
            if (options_.onEdit)
                options_.onEdit();
        };
    edit_ = new ZavixButton(pick(this, u"Edit", u"编辑"), std::move(onEdit), editOptions, bar);
    row->addWidget(edit_);
    row->addSpacing(kSpace10);
    return bar;
}

void ItemDetailPanel::applyFavorite()
{
    const bool favorite = item_.favorite();
    favorite_->setIcon(favorite ? ZavixIcons::starFill : ZavixIcons::star);
    favorite_->setActive(favorite);
    favorite_->setTooltipText(favorite ? pick(this, u"Favorited", u"已收藏") : pick(this, u"Favorite", u"收藏"));
}

// exists() is asked first, so the service is reached for only when it is already there; without it
// the item counts as not listed.
bool ItemDetailPanel::listedWeak() const
{
    // The one report's verdict, which the sidebar and the watchtower show.
    return container_.exists(vaultServiceProvider) && container_.notifier(vaultServiceProvider).isWeak(item_);
}

// Updates the panel in place, or returns false with nothing changed so that the caller builds a
// new one. For that, each refusal comes before `item_` is assigned. On success the field card,
// notes, conflict and attachment widgets stay the same objects.
bool ItemDetailPanel::takeChange(const VaultItem& item, ItemDetailPanelOptions options)
{
    // What is compared here is shown by parts that are not rebuilt below. A new part that is not
    // swapped needs its value added to this test.
    if (options_.readState != DetailReadState::read || options.readState != DetailReadState::read ||
        options_.showBack != options.showBack || item.id() != item_.id() || item.isTrashed() != item_.isTrashed() ||
        item.notes() != item_.notes() || item.extra() != item_.extra() || item.urls() != item_.urls())
        return false;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Comparing rows as data also covers user name, password, one-time code and custom fields. A
    // new password therefore leads to a new panel, while a new title or tag is taken in place.
    if (detailRows(l10n, item) != detailRows(l10n, item_))
        return false;
    QWidget* body = scroll_->widget();
    auto* col = qobject_cast<QVBoxLayout*>(body ? body->layout() : nullptr);
    if (!col)
        return false;
    const int scrolled = scroll_->verticalScrollBar()->value();
    // The change is accepted from here on. The builders below read `item_`, so it is assigned
    // first.
    item_ = item;
    options_ = std::move(options);
    applyFavorite();
    // Swaps one part for its rebuilt self, in the same place.
    const auto swap = [col](QWidget* old, QWidget* next) {
        // replaceWidget returns the layout item that held the old widget and leaves deleting it to
        // the caller. The widget itself goes through deleteLater, so a handler of its own that is
        // still running can finish.
        delete col->replaceWidget(old, next);
        old->hide();
        old->deleteLater();
        return next;
    };
    header_ = swap(header_, buildHeader(body));
    // The verdict can change while the rows stay equal, for instance when the item is ignored or
    // its password is flagged as breached.
    const SecurityVerdict verdict = assessItem(l10n, item_, listedWeak());
    security_ = static_cast<HintCard*>(
        swap(security_, new HintCard(verdict.glyph, verdict.tone, verdict.title, verdict.body, body)));
    // The section stays: an add, save or delete in flight, its confirmation
    // and its error line belong to the same item.
    if (attachments_)
        attachments_->setItem(item_);
    footer_ = swap(footer_, buildFooter(body));
    // The parts may change the body's height; the reader stays where they were.
    col->activate();
    scroll_->verticalScrollBar()->setValue(scrolled);
    return true;
}

// Reads the current `item_`, so the constructor and takeChange can share it.
QWidget* ItemDetailPanel::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kNoMargins);
    row->setSpacing(kSpace16);
    if (item_.kind() == ItemKind::login) {
        // The letter tile until the site icon is at hand.
        auto* mark = new BrandFavicon(item_.host(), item_.title(), QByteArray(), 56, 12, header);
        mark->setObjectName(QStringLiteral("detailSiteIcon"));
        showSiteIcon(mark, container_, siteIconKey(item_));
        row->addWidget(mark, 0, Qt::AlignTop);
    } else {
        row->addWidget(new CategoryIcon(categoryKeyOf(item_.kind()), 56, 12, header), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(kNoMargins);
    texts->setSpacing(kSpace4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(kSpace8);
    auto* title = new ZavixLabel(item_.title(), ZavixTextStyle{22, 600}, ZavixColorRole::text, header);
    title->setMaxLines(2);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    if (item_.favorite())
        titleRow->addWidget(new ZavixIcon(ZavixIcons::starFill, 14, ZavixColorRole::warning, header), 0,
                            Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);

    auto* meta = new QHBoxLayout();
    meta->setSpacing(kSpace8);
    if (item_.subtitle()) {
        auto* sub = new ZavixLabel(*item_.subtitle(), ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::textSecondary, header);
        sub->setMaxLines(1);
        meta->addWidget(sub, 0, Qt::AlignVCenter);
    }
    const QStringList& tags = item_.tags();
    const bool ai = std::any_of(tags.begin(), tags.end(),
                                [](const QString& t) { return isAiMarkerTag(t); });
    if (ai)
        meta->addWidget(new ZavixBadge(QStringLiteral("AI"), ZavixBadgeTone::primary, ZavixIcons::shield, false, nullptr,
                                       header),
                        0, Qt::AlignVCenter);
    // Marker tags use up none of the three places. With the tags a, marker, b, c, d the row shows
    // one AI badge, then a, b and c.
    int shownTags = 0;
    for (const QString& tag : tags) {
        if (isAiMarkerTag(tag) || shownTags == 3)
            continue;
        ++shownTags;
        meta->addWidget(new ZavixBadge(tag, ZavixBadgeTone::neutral, std::nullopt, false, nullptr, header), 0,
                        Qt::AlignVCenter);
    }
    // Added for any secret that is present, even an empty one; the badge inside appears only once
    // the check has succeeded.
    if (item_.totp())
        meta->addWidget(new TwoFactorBadge(container_, *item_.totp(), header), 0, Qt::AlignVCenter);
    meta->addStretch(1);
    texts->addLayout(meta);
    row->addLayout(texts, 1);
    return header;
}

// Makes one widget per DetailRow. The card owns them as their Qt parent, and `fields_`, `totps_`
// and `passkey_` only note where they are.
QWidget* ItemDetailPanel::buildFieldCard(QWidget* parent)
{
    auto* card = new DetailCard(kRadiusLg, false, parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    // The handlers below keep a guarded pointer and test it, because they may outlast the panel.
    // Label, target and id are captured by value, since the row they come from is gone after the
    // loop.
    QPointer<ItemDetailPanel> self(this);
    rx::Container* container = &container_;
    const QString itemId = item_.id();
    for (const DetailRow& r : detailRows(AppLocalizations::of(this), item_)) {
        // count() includes the lines, so only the first row goes without one above it: three rows
        // make three widgets and two lines.
        if (col->count() > 0)
            col->addWidget(new DetailHairline(card));
        switch (r.type) {
        case DetailRow::Type::oneTimeCode: {
            auto* totp = new TotpField(container_, r.value, itemId, r.label, card);
            totps_.append(totp);
            col->addWidget(totp);
            break;
        }
        case DetailRow::Type::passkey:
            passkey_ = new PasskeyFields(container_, item_, card);
            col->addWidget(passkey_);
            break;
        case DetailRow::Type::link:
        // A link is a SecureField too. Its row has no copy mode, so it gets an open button and is
        // not copyable.
        case DetailRow::Type::field: {
            SecureFieldOptions o;
            o.label = r.label;
            o.value = r.value;
            o.secret = r.secret;
            o.mask = r.mask;
            o.monospace = r.monospace;
            o.copyable = r.copy != DetailRow::Copy::none;
            if (r.copy == DetailRow::Copy::sensitive) {
                const QString label = r.label;
                o.onCopy = [self, container, label, itemId](const QString& value) {
                    if (!self)
                        return;
                    runDetached(copySensitiveWithToast(self, *container, label, value, itemId),
                                container->read(loggerProvider), QStringLiteral("Detail: copy failed: "));
                };
            }
            if (r.type == DetailRow::Type::link) {
                const QString target = r.value;
                // No parent is given, because the field that takes the button through these
                // options is created further down.
                o.action = new ZavixIconButton(
                    ZavixIcons::external,
                    [self, target] {
                        if (self)
                            self->openLink(target);
                    },
                    pick(this, u"Open in browser", u"在浏览器中打开"), 28, false);
            }
            if (r.strengthBadge)
                o.trailing = new StrengthBadge(container_, r.value, AppLocalizations::of(this));
            auto* field = new SecureField(std::move(o), card);
            fields_.append(field);
            col->addWidget(field);
            break;
        }
        }
    }
    if (col->count() == 0)
        col->addSpacing(kSpace2); // a secure note: an empty bordered box
    return card;
}

// Returns null when the item has no notes, and the constructor then leaves out the gap as well.
// Notes that are present but empty still get the caption, the copy button and a card.
QWidget* ItemDetailPanel::buildNotes(QWidget* parent)
{
    if (!item_.notes())
        return nullptr;
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace8);
    auto* captionRow = new QHBoxLayout();
    captionRow->setContentsMargins(kNoMargins);
    captionRow->addWidget(makeDetailCaption(pick(this, u"Notes", u"备注"), box), 1, Qt::AlignVCenter);
    captionRow->addWidget(new ZavixIconButton(ZavixIcons::copy, [this] { copyNotes(); }, pick(this, u"Copy", u"复制"),
                                              24, false, box));
    col->addLayout(captionRow);
    auto* card = new DetailCard(kRadiusLg, false, box);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(evenInsets(kSpace14));
    notes_ = new NotesView(*item_.notes(), card);
    cardCol->addWidget(notes_);
    col->addWidget(card);
    return box;
}

QWidget* ItemDetailPanel::buildFooter(QWidget* parent)
{
    auto* footer = new QWidget(parent);
    auto* col = new QVBoxLayout(footer);
    col->setContentsMargins(kNoMargins);
    constexpr int kFooterLineGap = 3; // the footer's small lines sit close
    col->setSpacing(kFooterLineGap);
    // The stretches on both sides centre label and value as a pair.
    auto line = [&](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout();
        row->setSpacing(kSpace8);
        row->addStretch(1);
        row->addWidget(new ZavixLabel(label + QLatin1Char(':'), ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::textTertiary,
                                      footer));
        row->addWidget(new ZavixLabel(value, ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::textTertiary, footer));
        row->addStretch(1);
        col->addLayout(row);
    };
    line(pick(this, u"Last modified", u"上次修改时间"), detailDateText(item_.updatedAt()));
    line(pick(this, u"Last used", u"上次使用时间"),
         item_.lastUsedAt() ? detailDateText(*item_.lastUsedAt()) : pick(this, u"Never used", u"尚未使用"));
    line(pick(this, u"Created", u"创建时间"), detailDateText(item_.createdAt()));
    return footer;
}

void ItemDetailPanel::openLink(const QString& address)
{
    // Addresses are shown as stored and trimmed only for opening. One made up of blanks opens
    // nothing.
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return;
    openExternalLink(this, trimmed, LinkScope::web);
}

void ItemDetailPanel::copyNotes()
{
    if (!item_.notes())
        return;
    std::shared_ptr<ClipboardAdapter> clipboard = container_.read(clipboardAdapterProvider);
    // Clipboard and notes go in as parameters, so the write can finish after the panel is gone.
    // Only the toast needs the panel, and it is skipped then.
    runDetached(
        [](QPointer<ItemDetailPanel> self, std::shared_ptr<ClipboardAdapter> cb, QString notes) -> QCoro::Task<void> {
            QCoro::Task<void> write = cb->setText(notes, false);
            co_await write;
            if (self)
                showSuccessToast(self, pick(self, u"Copied", u"已复制"));
        }(this, clipboard, *item_.notes()),
        container_.read(loggerProvider), QStringLiteral("Detail: notes copy failed: "));
}

// ---- ItemDetailPane

ItemDetailPane::ItemDetailPane(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

ItemDetailPane::~ItemDetailPane() = default;

// Runs at construction and again when a watched provider changes. It settles state and item first,
// stops if neither differs from what is shown, then tries takeChange and builds a new panel only
// as the last resort.
void ItemDetailPane::rebuild()
{
    const std::optional<VaultItem> summary = scope_->watch(selectedItemProvider);
    const rx::AsyncValue<std::optional<VaultItem>>& detail = scope_->watch(selectedItemDetailProvider);
    // With nothing selected, the last panel is left as it is.
    if (!summary)
        return;
    // Data kept from an earlier read may belong to the previously selected item.
    const std::optional<VaultItem>* data = detail.valueOrNull();
    // Say A has just been selected and the detail still holds B. The ids differ, so the pane shows
    // A's summary with placeholders, unless the read has failed, until A's own detail arrives.
    const bool fullHere = data && *data && (**data).id() == summary->id();
    DetailReadState state = DetailReadState::loading;
    VaultItem item = *summary;
    QString error;
    // Data for this item is tested before the error, so when a later read fails but the earlier
    // data is kept, the item stays on show.
    if (fullHere) {
        state = DetailReadState::read;
        item = **data;
    } else if (detail.hasError()) {
        state = DetailReadState::failed;
        error = friendlyError(detail.error(), pick(this, u"Open", u"打开"), this);
    } else if (!detail.isLoading() && data && !*data) {
        // The read has finished without giving an item. Finished data of a different item matches
        // no branch and leaves the state at loading.
        state = DetailReadState::failed;
        error = pick(this, u"This item could not be read.", u"无法读取这个条目。");
    }
    if (panel_ && shown_ && *shown_ == item && shownState_ == state)
        return;
    ItemDetailPanelOptions options;
    options.readState = state;
    options.readError = error;
    rx::Container* container = &container_;
    const QString id = item.id();
    const bool trashed = item.isTrashed();
    options.onEdit = [container, id, trashed] {
        if (!trashed)
            container->set(editingItemIdProvider, std::optional<QString>(id));
    };
    // The handler holds its own copy of the item. takeChange replaces the options along with the
    // item, so the menu does not act on an old copy.
    options.onMore = [container, item](QWidget* anchor) { showItemActionsMenu(*container, item, anchor); };
    // Worked out before `shown_` is overwritten on the next line.
    const bool sameItem = shown_ && shown_->id() == item.id();
    shown_ = item;
    shownState_ = state;
    // A change of the shown item keeps what the reader has open where it can.
    if (panel_ && sameItem && panel_->takeChange(item, options))
        return;
    // takeChange was given a copy of the options, so they can still be moved from here after a
    // refusal.
    auto* next = new ItemDetailPanel(container_, item, std::move(options), this);
    ItemActionsMenu::keepVaultListLoaded(container_, next);
    // The pane has no layout, so the panel is sized by hand here and in resizeEvent.
    next->setGeometry(rect());
    // Qt leaves a child added to a visible parent hidden until it is shown. The old panel is
    // hidden only afterwards, so the pane is not empty in between.
    next->show();
    if (panel_) {
        panel_->hide();
        // Deletion waits for the event loop, because this run may have been set off by one of the
        // old panel's own buttons.
        panel_->deleteLater();
    }
    panel_ = next;
}

void ItemDetailPane::resizeEvent(QResizeEvent*)
{
    if (panel_)
        panel_->setGeometry(rect());
}

} // namespace pelmora::ui
