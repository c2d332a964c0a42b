/*
 * Shows the user's shared vaults as a settings page, with the rows and loading spinner it is made
 * of. rebuild() watches the vault list provider, keeps the last settled answer in shown_ and
 * describes the page as keyed blocks, which KeptColumn compares so that unchanged parts keep their
 * widgets. Between the fixed notices at the top and the advanced section at the bottom sits one of
 * four states: error, empty, list or loading. Buttons start detached coroutines that open dialogs
 * and then invalidate the provider, and that brings new data back through rebuild().
 */
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"

#include "app_core/services/common/app_routes.h"
#include "vault_ui/common/kept_column.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/error_texts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/empty_state.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// No padding, so that the rows themselves reach the card's edges with their hover fill and
// divider; each row adds its own 16 pixel inset when painting.
constexpr ZavixCardMetrics kSharedListCardMetrics{.padding = 0, .compactPadding = 0};

// Sets just the three options that differ between this page's buttons. The others keep their
// defaults, and a caller can still change the result, as the rotate button does with danger.
ZavixButton::Options sharedListButton(ZavixButtonVariant variant, ZavixButtonSize size, std::optional<ZavixIcons> icon)
{
    ZavixButton::Options o;
    o.variant = variant;
    o.size = size;
    o.leadingIcon = icon;
    return o;
}

class SharedListColumn : public QWidget {
public:
    // Always answers true, so a parent layout asks for the height at the actual width and wrapped
    // text in the advanced section gets enough room.
    bool hasHeightForWidth() const override { return true; }
    // Dereferences the layout without a check, so one must be installed before the widget is
    // measured; buildAdvancedSection() does so right after creating it.
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

} // namespace

// Builds the small line under a vault's name: with role label R, 3 members and version 2 it gives
// "R · 3 members · v2". rebuild() also uses this text to detect changes, so whatever is added here
// refreshes the list as well.
QString sharedVaultSummaryLine(bool zh, const SharedVaultSummary& vault)
{
    const QString role = sharedVaultRoleLabel(zh, vault.role);
    return pick(zh, QStringLiteral("%1 · %2 members · v%3").arg(role).arg(vault.memberCount).arg(vault.version),
                QStringLiteral("%1 · %2 位成员 · v%3").arg(role).arg(vault.memberCount).arg(vault.version));
}

// ---- row

SharedVaultRow::SharedVaultRow(QString name, QString summary, bool divider, std::function<void()> onTap, QWidget* parent)
    : ZavixInteractive(ZavixInteraction{true, true, true}, parent), name_(std::move(name)), summary_(std::move(summary)),
      divider_(divider), onTap_(std::move(onTap))
{
    // The name is drawn by hand in paintEvent(), so assistive technology would have no text to
    // read without this.
    setAccessibleName(name_);
    // Stretches across the card but stays at the hint's height, on which the vertical centring of
    // icon and text relies.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// 62 is the real height because the vertical policy is fixed; 320 is merely a preferred width, as
// the row expands.
QSize SharedVaultRow::sizeHint() const
{
    return {320, 62};
}

// Draws the row from back to front: highlight, icon, two lines of text, chevron, divider.
// Positions follow from the current size, so nothing is cached between paints.
void SharedVaultRow::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same fill as hovering, so the active row is visible without a mouse.
    if (isHovered() || hasFocusRing())
        p.fillRect(rect(), s.hover);
    const int padX = 16;
    paintIcon(p, QRectF(padX, (height() - 22) / 2.0, 22, 22), ZavixIcons::cloud, 22, s.accent);
    // The text starts at 16 + 22 + 14 = 52, which is the inset, the icon and a gap.
    const qreal textX = padX + 22 + 14;
    // Ends the text 40 pixels before the right edge. In a row 320 wide it runs from 52 to 280
    // while the chevron starts at 286, so long names are elided before they reach it.
    const qreal textW = width() - textX - 40;
    QFont title = ZavixTextStyles::body().withWeight(600).font();
    QFont small = ZavixTextStyles::small().font();
    p.setFont(title);
    p.setPen(s.text);
    const QFontMetricsF tm(title), sm(small);
    // Centres both lines as one block with 2 pixels between them: line heights of 20 and 16 in a
    // 62 pixel row give (62 - 20 - 2 - 16) / 2 = 12.
    const qreal top = (height() - tm.height() - 2 - sm.height()) / 2.0;
    p.drawText(QRectF(textX, top, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(name_, Qt::ElideRight, textW));
    p.setFont(small);
    p.setPen(s.textSecondary);
    p.drawText(QRectF(textX, top + tm.height() + 2, textW, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(summary_, Qt::ElideRight, textW));
    paintIcon(p, QRectF(width() - padX - 18, (height() - 18) / 2.0, 18, 18), ZavixIcons::chevronRight, 18, s.textTertiary);
    // The line begins under the text instead of the icon. The half pixel offset puts a line of
    // width 1 in the middle of the bottom pixel row, so antialiasing does not smear it over two.
    if (divider_) {
        p.setPen(QPen(s.rowDivider, 1));
        p.drawLine(QPointF(textX, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

// An empty callback is allowed and makes activation do nothing; calling an empty std::function
// would throw.
void SharedVaultRow::activate()
{
    if (onTap_)
        onTap_();
}

// ---- spinner

SharedSpinner::SharedSpinner(QWidget* parent) : ThemedWidget(parent), spin_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("loading"));
    setFixedSize(28, 28);
    // The phase runs from 0 to 1 in 900 ms, and a loop count of -1 repeats it until stop() is
    // called. Each step stores the phase and asks for a repaint.
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(900);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toReal();
        update();
    });
}

// Equal stretches on both sides keep the fixed-size spinner in the middle at any width. The
// returned holder owns the spinner.
QWidget* SharedSpinner::centredRow(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(kSpace0, kSpace24, kSpace0, kSpace24);
    row->addStretch(1);
    row->addWidget(new SharedSpinner(holder));
    row->addStretch(1);
    return holder;
}

void SharedSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting the 28 by 28 widget by 3 on each side leaves a 22 by 22 area, so the stroke is not
    // cut off at the border.
    paintSpinner(p, QRectF(rect()).adjusted(3, 3, -3, -3), scheme().accent, 2.5, phase_);
}

void SharedSpinner::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // Running only while shown avoids timer ticks and repaints for a hidden page. After a stop,
    // start() begins again from phase 0.
    spin_->start();
}

void SharedSpinner::hideEvent(QHideEvent* event)
{
    spin_->stop();
    ThemedWidget::hideEvent(event);
}

// ---- page

SharedVaultListPage::SharedVaultListPage(rx::Container& container, QWidget* parent)
    : SettingsSubPage(container, {.spacing = 14, .scrollName = QStringLiteral("sharedVaultScroll")}, parent), container_(container)
{
    setObjectName(QStringLiteral("SharedVaultListPage"));
    // content_ has to be set before kept_ is created from it, and the build methods later use it
    // as the parent of their widgets.
    content_ = content();
    kept_ = std::make_unique<KeptColumn>(column(), content_);
}

SharedVaultListPage::~SharedVaultListPage()
{
    // Done here, while shown_ and kept_ still exist; by the time the base destructor runs, these
    // members are already destroyed.
    stopWatching();
}

QString SharedVaultListPage::barTitle() const
{
    return pick(this, u"Shared vaults", u"共享保险库");
}

// Derives the whole page from the provider's state and the language. The blocks are listed in
// display order, and their make functions copy the data they need, so they do not refer to locals
// of this call.
void SharedVaultListPage::rebuild()
{
    const rx::AsyncValue<QList<SharedVaultSummary>> state = scope().watch(mySharedVaultsProvider);
    // A reload does not blank the page: while loading, the earlier list or error stays in shown_.
    // The second half covers a page with nothing to show yet, which accepts a value that the
    // loading state already carries.
    if (!state.isLoading() || (!shown_.hasValue() && !shown_.hasError() && state.hasValue()))
        shown_ = state;
    const bool zh = AppLocalizations::of(this).isZh();

    // A part is made anew only when what it shows changed: a reload that
    // answers the same list leaves the page, and the focus on it, as it was.
    std::vector<KeptBlock> blocks;
    // The look of these fixed blocks is just the language, so they are made again when it changes
    // and otherwise left alone.
    blocks.push_back({.key = QStringLiteral("about"), .look = zh, .make = [this] { return buildAbout(); }});
    blocks.push_back({.key = QStringLiteral("guess"), .look = zh, .make = [this] { return buildGuessWarning(); }});
    // Tested before the value, so a state that holds both an error and an older list shows the
    // error card.
    if (shown_.hasError()) {
        const std::exception_ptr error = shown_.error();
        // The text shown is part of the look: a retry that fails with the same message keeps the
        // card, while a different message replaces it.
        blocks.push_back({.key = QStringLiteral("error"),
                          .look = QVariantList{zh, failureText(error)},
                          .make = [this, error] { return buildErrorCard(error); }});
    } else if (shown_.hasValue() && shown_.value().isEmpty()) {
        blocks.push_back({.key = QStringLiteral("empty"), .look = zh, .make = [this] { return buildEmpty(); }});
    } else if (shown_.hasValue()) {
        const QList<SharedVaultSummary> vaults = shown_.value();
        // Collects what a row displays, plus the id its link depends on. A member count going from
        // 2 to 3 alters the summary and remakes the list; an identical answer keeps the rows.
        QVariantList look{zh};
        for (const SharedVaultSummary& v : vaults)
            look << v.id << v.name << sharedVaultSummaryLine(zh, v);
        blocks.push_back({.key = QStringLiteral("list"), .look = look, .make = [this, vaults] { return buildList(vaults); }});
        blocks.push_back({.key = QStringLiteral("create"),
                          .look = zh,
                          .make = [this] { return buildCreateButton(); },
                          .alignment = Qt::AlignRight});
    } else {
        // Reached only when there is neither an error nor a value, as during the first load.
        blocks.push_back(
            {.key = QStringLiteral("loading"), .look = zh, .make = [this] { return SharedSpinner::centredRow(content_); }});
    }
    blocks.push_back({.key = QStringLiteral("advanced"), .look = zh, .make = [this] { return buildAdvancedSection(); }});
    kept_->update(std::move(blocks));
}

QWidget* SharedVaultListPage::buildAbout()
{
    return new HintCard(
        ZavixIcons::shield, HintTone::info,
        pick(this, u"Share items with others (experimental)", u"与他人共享条目(实验功能)"),
        pick(this,
                 u"Grant specific people access to the passwords in one vault. They can use them, but everything stays encrypted end to end — the sync server only ever sees ciphertext.\n\n"
                 u"Before adding anyone you must verify their security fingerprint out of band, by phone or in person. The app requires it.\n"
                 u"The whole flow is available: create, add members, stop sharing, and revoke completely (rotates the key and re-encrypts, so they immediately lose access to new content).",
                 u"把某个保险库里的密码安全地授权给指定的人 —— 对方能用,但全程加密,同步服务器始终只看到密文。\n\n"
                 u"加成员前必须带外(电话 / 当面)核对对方的安全指纹 — 界面会强制要求。\n"
                 u"完整流程都已可用:创建、加成员、停止共享,以及彻底收回(更换密钥并重新加密,对方立刻读不到新内容)。"),
        content_);
}

QWidget* SharedVaultListPage::buildGuessWarning()
{
    // Shared vaults travel through the sync destination, which holds this
    // device's set-up keyring: every member can read that wrap and guess at it.
    auto* guess = new HintCard(
        ZavixIcons::alert, HintTone::warning,
        pick(this, u"Members can guess your master password offline", u"成员可以离线猜测你的主密码"),
        pick(this,
                 u"Shared vaults travel through your sync destination, and every member can read what is there — "
                 u"including your set-up keyring, locked with your master password as strongly as unlocking is. "
                 u"A member could try guesses against it offline, without limit. Use a long master password you use nowhere else.",
                 u"共享保险库经由你的同步目标传递,每位成员都能读取那里的内容 —— "
                 u"包括你的设置密钥环,它由主密码加密,强度与解锁相同。"
                 u"成员可以离线、无限次地尝试猜测。请使用足够长、且未在别处用过的主密码。"),
        content_);
    guess->setObjectName(QStringLiteral("offlineGuessWarning"));
    return guess;
}

// Offers the combined flow, because having no vaults may also mean that sharing was never turned
// on. The button is handed to the empty state, which in turn goes into the card.
QWidget* SharedVaultListPage::buildEmpty()
{
    auto* button = new ZavixButton(pick(this, u"Turn on & create", u"启用并创建"), [this] { showEnableAndCreate(); },
                                   sharedListButton(ZavixButtonVariant::primary, ZavixButtonSize::md, std::nullopt));
    button->setObjectName(QStringLiteral("turnOnAndCreate"));
    auto* empty = new ZavixEmptyState(ZavixIcons::cloud, pick(this, u"No shared vaults yet", u"还没有共享保险库"),
                                      pick(this, u"Turn on sharing first, then create your first shared vault",
                                               u"先启用共享能力,然后创建第一个共享保险库"),
                                      button);
    auto* card = new ZavixCard(empty, false, 12, content_);
    card->setObjectName(QStringLiteral("emptyCard"));
    return card;
}

// Makes one row per vault, in the order given, and wraps them in a card without padding.
QWidget* SharedVaultListPage::buildList(const QList<SharedVaultSummary>& vaults)
{
    const bool zh = AppLocalizations::of(this).isZh();
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    // The rows capture the container and a finished path instead of the page, so a tap needs
    // nothing from the page object.
    rx::Container* c = &container_;
    for (qsizetype i = 0; i < vaults.size(); ++i) {
        const SharedVaultSummary& v = vaults[i];
        const QString path = AppRoutes::sharedVaultMembersPath(v.id);
        // The third argument asks for a divider on each row but the last: with 3 vaults, i = 0 and
        // 1 give true and i = 2 gives false.
        auto* row = new SharedVaultRow(v.name, sharedVaultSummaryLine(zh, v), i + 1 < vaults.size(), [c, path] {
            // Without a router in the container, or with a null one, a tap does nothing.
            if (c->exists(appRouterProvider))
                if (const std::shared_ptr<AppRouter> router = c->read(appRouterProvider))
                    router->push(path);
        }, list);
        // The vault's id makes the object name distinct for each row, where names could repeat.
        row->setObjectName(QStringLiteral("vault-") + v.id);
        rows->addWidget(row);
    }
    auto* card = new ZavixCard(list, true, 12, content_, kSharedListCardMetrics);
    card->setObjectName(QStringLiteral("vaultList"));
    return card;
}

// Appears only beside a filled list, so it goes straight to creation without the step that turns
// on sharing.
QWidget* SharedVaultListPage::buildCreateButton()
{
    auto* create = new ZavixButton(pick(this, u"New shared vault", u"新建共享保险库"), [this] { showCreateOnly(); },
                                   sharedListButton(ZavixButtonVariant::primary, ZavixButtonSize::md, ZavixIcons::plus), content_);
    create->setObjectName(QStringLiteral("newSharedVault"));
    return create;
}

// Serves both the error block's look and the visible message, so the comparison in rebuild()
// matches what the user reads.
QString SharedVaultListPage::failureText(std::exception_ptr error) const
{
    return friendlyError(error, pick(this, u"Loading shared vaults", u"加载共享保险库"), this);
}

QWidget* SharedVaultListPage::buildErrorCard(std::exception_ptr error)
{
    auto* card = new SyncPanel(content_, ZavixColorRole::danger);
    card->setObjectName(QStringLiteral("errorCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kCardInsets);
    col->setSpacing(kSpace6);
    col->addWidget(new ZavixLabel(pick(this, u"Couldn't load shared vaults", u"无法加载共享保险库"),
                                  ZavixTextStyles::body().withWeight(600), ZavixColorRole::danger, card));
    auto* text = new ZavixLabel(failureText(error), ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
    text->setObjectName(QStringLiteral("errorText"));
    col->addWidget(text);
    rx::Container* c = &container_;
    // Retrying just invalidates the provider. rebuild() keeps this card in place while the new
    // load runs and replaces it when a list or a different error arrives.
    auto* retry = new ZavixButton(pick(this, u"Retry", u"重试"), [c] { c->invalidate(mySharedVaultsProvider); },
                                  sharedListButton(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt), card);
    retry->setObjectName(QStringLiteral("retry"));
    col->addWidget(retry, 0, Qt::AlignLeft);
    return card;
}

// The section is added in each state of the page, so rotation stays reachable even while the list
// is loading or has failed.
QWidget* SharedVaultListPage::buildAdvancedSection()
{
    auto* group = new SharedListColumn;
    group->setParent(content_);
    group->setObjectName(QStringLiteral("advanced"));
    auto* col = new QVBoxLayout(group);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace8);
    auto* caption = sharedVaultCaption(pick(this, u"Advanced", u"高级"), group);
    caption->setContentsMargins(kSpace4, kSpace0, kSpace0, kSpace0);
    col->addWidget(caption);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(kNoMargins);
    row->setSpacing(kSpace16);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSpace4);
    lines->addWidget(new ZavixLabel(pick(this, u"Rotate identity keys", u"旋转身份密钥"),
                                    ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, body));
    lines->addWidget(new ZavixLabel(
        pick(this, u"Use this if you suspect your identity private key has leaked, or you simply want to replace it. Shared vaults you belong to become temporarily inaccessible after rotating.",
                 u"怀疑身份私钥泄露、或想主动更换身份密钥时用。旋转后已加入的共享保险库会暂时无法访问。"),
        ZavixTextStyles::small(), ZavixColorRole::textSecondary, body));
    // The text takes the spare width and wraps, while the button keeps its natural size.
    row->addLayout(lines, 1);
    ZavixButton::Options o = sharedListButton(ZavixButtonVariant::secondary, ZavixButtonSize::sm, std::nullopt);
    o.danger = true;
    auto* rotateButton = new ZavixButton(pick(this, u"Rotate", u"旋转"), [this] { rotate(); }, o, body);
    rotateButton->setObjectName(QStringLiteral("rotateIdentity"));
    row->addWidget(rotateButton, 0, Qt::AlignVCenter);
    col->addWidget(new ZavixCard(body, false, 12, group));
    return group;
}

// A button callback cannot await, so the coroutine is started detached. It gets a QPointer because
// the page may be closed while a dialog is open.
void SharedVaultListPage::showEnableAndCreate()
{
    runDetached(enableAndCreate(QPointer<SharedVaultListPage>(this)), container_.read(loggerProvider),
                QStringLiteral("Shared vaults: "));
}

void SharedVaultListPage::showCreateOnly()
{
    runDetached(createOnly(QPointer<SharedVaultListPage>(this)), container_.read(loggerProvider),
                QStringLiteral("Shared vaults: "));
}

// Uses the opener that returns at once, since there is no result to wait for; the dialog shows
// errors and the new fingerprint itself.
void SharedVaultListPage::rotate()
{
    // The list does not change: nothing to reload afterwards.
    openRotateSelfIdentityDialog(this, container_, [](bool) {});
}

// Chains two dialogs: creation opens only after sharing was turned on. Being static, it reaches
// the page through self alone and checks it again after each await.
QCoro::Task<void> SharedVaultListPage::enableAndCreate(QPointer<SharedVaultListPage> self)
{
    if (!self)
        co_return;
    QCoro::Task<bool> enabling = showEnableSharingDialog(self, self->container_);
    const bool enabled = co_await enabling;
    // Cancelling the first dialog ends the flow without a reload, and so does losing the page
    // meanwhile.
    if (!enabled || !self)
        co_return;
    QCoro::Task<bool> creating = showCreateSharedVaultDialog(self, self->container_);
    // The result is not looked at: the list is reloaded even after a cancel, which at worst
    // fetches the same answer and leaves the rows as they are.
    co_await creating;
    if (self)
        self->container_.invalidate(mySharedVaultsProvider);
}

// The second half of enableAndCreate() on its own, with the same reload whatever the dialog's
// result, provided the page still exists.
QCoro::Task<void> SharedVaultListPage::createOnly(QPointer<SharedVaultListPage> self)
{
    if (!self)
        co_return;
    QCoro::Task<bool> creating = showCreateSharedVaultDialog(self, self->container_);
    co_await creating;
    if (self)
        self->container_.invalidate(mySharedVaultsProvider);
}

} // namespace pelmora::ui
