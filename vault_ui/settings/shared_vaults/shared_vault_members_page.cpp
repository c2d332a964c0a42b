/*
 * Shows the members of one shared vault and runs the flows that add a member or revoke one.
 * rebuild() turns the provider's state into keyed blocks, and KeptColumn calls the build methods
 * for the blocks it has to make. User actions run as detached coroutines that hold the page
 * through a QPointer and test it again after each wait. A revocation passes from the row menu to a
 * confirmation, then to the credentials dialog, and only then to runRevoke(). A successful change
 * never edits the rows directly: it invalidates the providers, and the new list comes back through
 * rebuild().
 */
#include "vault_ui/settings/shared_vaults/shared_vault_members_page.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/common/kept_column.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/settings/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/settings/shared_vaults/shared_vault_parts.h"
#include "vault_ui/settings/sync/sync_widgets.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The rows bring their own margins, and their divider runs to the right edge of the row, so
// padding in the card would cut that line short of the card's edge.
constexpr ZavixCardMetrics kMembersCardMetrics{.padding = 0, .compactPadding = 0};

class MembersColumn : public QWidget {
public:
    // Answers true whatever the layout reports, and the height then comes from the layout. A
    // layout must be installed before a parent asks for the height, because layout() is used
    // without a null check.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

// One member: user id and role badge, the fingerprint below, and the menu
// button unless they own the vault.
class MemberRowBox : public ThemedWidget {
public:
    MemberRowBox(bool divider, QWidget* parent) : ThemedWidget(parent), divider_(divider) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The last row gets no line; buildMemberRow() is told which one that is.
        if (!divider_)
            return;
        QPainter p(this);
        p.setPen(QPen(scheme().rowDivider, 1));
        // The half pixel centres the one pixel pen on the bottom pixel row: in a row 60 high the
        // line sits at 59.5 and covers 59 to 60. It starts 16 in from the left and runs to the
        // right edge.
        p.drawLine(QPointF(16, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    bool divider_;
};

} // namespace

// ---- role badge

SharedRoleBadge::SharedRoleBadge(QString role, QWidget* parent) : ThemedWidget(parent), role_(std::move(role))
{
    // Keeps the badge at exactly its sizeHint(), so spare width in a row goes to the stretch
    // beside it and not into the tint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The match is exact and case sensitive on the raw role string, not on the translated label, so
// the colour doesn't depend on the language.
ZavixColorRole SharedRoleBadge::colorRole() const
{
    if (role_ == QLatin1String("owner"))
        return ZavixColorRole::accent;
    if (role_ == QLatin1String("admin"))
        return ZavixColorRole::success;
    return ZavixColorRole::textSecondary;
}

QSize SharedRoleBadge::sizeHint() const
{
    // Must be the same font and the same label as in paintEvent(), or the drawn text no longer
    // fits the measured box. A label 40 wide gives a badge 54 wide, which leaves 7 on each side,
    // with 2 above and below.
    const QFontMetrics fm(ZavixTextStyles::caption().withWeight(600).font());
    return {fm.horizontalAdvance(sharedVaultRoleLabel(this, role_)) + 14, fm.height() + 4};
}

void SharedRoleBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = scheme().role(colorRole());
    QColor tint = c;
    // The alpha goes on a copy, so the background is a 12% tint while the text below is still
    // drawn with the full colour.
    tint.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), kRadiusXs, kRadiusXs);
    p.setPen(c);
    p.setFont(ZavixTextStyles::caption().withWeight(600).font());
    p.drawText(rect(), Qt::AlignCenter, sharedVaultRoleLabel(this, role_));
}

// ---- page

SharedVaultMembersPage::SharedVaultMembersPage(rx::Container& container, QString sharedVaultId, QWidget* parent)
    : SettingsSubPage(container, {.maxWidth = 760, .spacing = 14}, parent), container_(container), id_(std::move(sharedVaultId))
{
    setObjectName(QStringLiteral("SharedVaultMembersPage"));
    content_ = content();
    // rebuild() uses kept_ without a check, so it has to exist before the first rebuild. The
    // column takes content_ as well, which is also the parent of the cards built below.
    kept_ = std::make_unique<KeptColumn>(column(), content_);
}

SharedVaultMembersPage::~SharedVaultMembersPage()
{
    // Called here because kept_ and shown_ are destroyed as soon as this body ends, and rebuild()
    // needs both of them.
    stopWatching();
}

QString SharedVaultMembersPage::barTitle() const
{
    return pick(this, u"Shared vault members", u"共享保险库成员");
}

void SharedVaultMembersPage::rebuild()
{
    // Watching, unlike a plain read, ties this page to the provider, which is how an invalidate()
    // after an add, a revoke or a retry leads to a new rebuild.
    const rx::AsyncValue<QList<SharedMember>> state = scope().watch(sharedVaultMembersProvider(id_));
    // A settled state always replaces shown_. A loading state does so only when nothing has been
    // shown yet and it already carries a value. So a first load without data leaves shown_ loading
    // and gives the spinner, a reload over a list keeps that list, and a retry after a failure
    // keeps the error card until the answer arrives.
    if (!state.isLoading() || (!shown_.hasValue() && !shown_.hasError() && state.hasValue()))
        shown_ = state;
    const bool zh = AppLocalizations::of(this).isZh();

    // A part is made anew only when what it shows changed: a reload that
    // answers the same members leaves the page, and the focus on it, as it was.
    std::vector<KeptBlock> blocks;
    // The language is part of every look, so switching it remakes the texts. The vault id is not
    // in the look because id_ is set once in the constructor.
    blocks.push_back({.key = QStringLiteral("header"), .look = zh, .make = [this] { return buildHeader(); }});
    // The error is tested before the value, so a state that holds both shows the error card and
    // not the older list.
    if (shown_.hasError()) {
        const std::exception_ptr error = shown_.error();
        // The look holds the message and not the exception pointer. A retry that fails with the
        // same text therefore compares equal, and the card with its Retry button stays in place.
        blocks.push_back({.key = QStringLiteral("error"),
                          .look = QVariantList{zh, failureText(error)},
                          .make = [this, error] { return buildErrorCard(error); }});
    } else if (shown_.hasValue()) {
        const QList<SharedMember> members = shown_.value();
        // Holds everything a row displays: two members give 1 + 2 * 3 = 7 entries. A further
        // member field shown in a row must be added here too, or a change to that field alone
        // would leave the old row on screen.
        QVariantList look{zh};
        for (const SharedMember& m : members)
            look << m.userId << m.role << m.fingerprint;
        // The list is captured by value, so the maker doesn't depend on shown_, which a later
        // state may replace.
        blocks.push_back(
            {.key = QStringLiteral("members"), .look = look, .make = [this, members] { return buildMembersCard(members); }});
    } else {
        blocks.push_back(
            {.key = QStringLiteral("loading"), .look = zh, .make = [this] { return SharedSpinner::centredRow(content_); }});
    }
    kept_->update(std::move(blocks));
}

QWidget* SharedVaultMembersPage::buildHeader()
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(kNoMargins);
    row->setSpacing(kSpace16);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSpace4);
    lines->addWidget(sharedVaultCaption(pick(this, u"Vault ID", u"保险库 ID"), body));
    QWidget* id = sharedVaultMonoText(id_, false, body);
    id->setObjectName(QStringLiteral("vaultId"));
    lines->addWidget(id);
    // The stretch factor gives the id all the width that the button leaves over.
    row->addLayout(lines, 1);
    ZavixButton::Options o;
    o.variant = ZavixButtonVariant::primary;
    o.size = ZavixButtonSize::sm;
    o.leadingIcon = ZavixIcons::plus;
    auto* add = new ZavixButton(pick(this, u"Add member", u"加成员"), [this] { addMember(); }, o, body);
    add->setObjectName(QStringLiteral("addMember"));
    row->addWidget(add, 0, Qt::AlignVCenter);
    auto* card = new ZavixCard(body, false, 12, content_);
    card->setObjectName(QStringLiteral("header"));
    return card;
}

QWidget* SharedVaultMembersPage::buildMembersCard(const QList<SharedMember>& members)
{
    // An empty list is a successful answer, not a failure, so it gets a text card here. The object
    // name is the same as that of the filled card.
    if (members.isEmpty()) {
        auto* text = new ZavixLabel(pick(this, u"No members yet (nothing cached on this device — sync once first)",
                                               u"还没有成员(本机没有缓存 — 请先同步一次)"),
                                    ZavixTextStyles::small(), ZavixColorRole::textSecondary);
        text->setAlignment(Qt::AlignHCenter);
        text->setObjectName(QStringLiteral("emptyText"));
        auto* card = new ZavixCard(text, false, 12, content_);
        card->setObjectName(QStringLiteral("membersCard"));
        return card;
    }
    auto* list = new MembersColumn;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    // The divider flag is true for every row but the last: with three members, rows 0 and 1 draw a
    // line and row 2 doesn't.
    for (qsizetype i = 0; i < members.size(); ++i)
        rows->addWidget(buildMemberRow(members[i], i + 1 < members.size(), list));
    auto* card = new ZavixCard(list, true, 12, content_, kMembersCardMetrics);
    card->setObjectName(QStringLiteral("membersCard"));
    return card;
}

QWidget* SharedVaultMembersPage::buildMemberRow(const SharedMember& member, bool divider, QWidget* parent)
{
    auto* box = new MemberRowBox(divider, parent);
    // The user id is part of the object name, so one member's row can be looked up among the
    // others.
    box->setObjectName(QStringLiteral("member-") + member.userId);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(kSpace16, kSpace12, kSpace10, kSpace12);
    row->setSpacing(kSpace10);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSpace4);
    auto* head = new QHBoxLayout;
    head->setSpacing(kSpace8);
    auto* user = new ZavixLabel(member.userId, ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, box);
    user->setMaxLines(1);
    head->addWidget(user, 0);
    auto* badge = new SharedRoleBadge(member.role, box);
    badge->setObjectName(QStringLiteral("roleBadge"));
    head->addWidget(badge, 0, Qt::AlignVCenter);
    // Takes up the free width after the badge, which keeps the badge right beside the user id
    // instead of at the far edge.
    head->addStretch(1);
    lines->addLayout(head);
    QWidget* fingerprint = sharedVaultMonoText(member.fingerprint, true, box);
    fingerprint->setObjectName(QStringLiteral("fingerprint"));
    lines->addWidget(fingerprint);
    row->addLayout(lines, 1);
    if (member.role != QLatin1String("owner")) {
        // The callback keeps its own copy of the member, because the reference passed in belongs
        // to the list being built from and is not valid for the life of the button.
        auto* more = new ZavixIconButton(ZavixIcons::dots, [this, member] { showMemberMenu(member); },
                                         pick(this, u"More", u"更多"), 30, false, box);
        more->setObjectName(QStringLiteral("more"));
        // Reachable from the keyboard like the rest of the page.
        more->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(more, 0, Qt::AlignVCenter);
    }
    return box;
}

// Serves both as the look in rebuild() and as the text in buildErrorCard(), so the comparison
// always covers exactly what the card shows.
QString SharedVaultMembersPage::failureText(std::exception_ptr error) const
{
    return friendlyError(error, pick(this, u"Loading members", u"加载成员"), this);
}

QWidget* SharedVaultMembersPage::buildErrorCard(std::exception_ptr error)
{
    auto* card = new SyncPanel(content_, ZavixColorRole::danger);
    card->setObjectName(QStringLiteral("errorCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(kCardInsets);
    col->setSpacing(kSpace6);
    col->addWidget(new ZavixLabel(pick(this, u"Couldn't load the member list", u"无法加载成员列表"),
                                  ZavixTextStyles::body().withWeight(600), ZavixColorRole::danger, card));
    auto* text = new ZavixLabel(failureText(error), ZavixTextStyles::small(), ZavixColorRole::textSecondary, card);
    text->setObjectName(QStringLiteral("errorText"));
    col->addWidget(text);
    ZavixButton::Options o;
    o.variant = ZavixButtonVariant::secondary;
    o.size = ZavixButtonSize::sm;
    // The retry callback holds the container and a copy of the id instead of the page, so it needs
    // nothing from the page's members when it runs. The container has to outlive the button. The
    // card stays visible during the reload, because rebuild() keeps shown_ while the state is
    // loading.
    rx::Container* c = &container_;
    const QString id = id_;
    auto* retry = new ZavixButton(pick(this, u"Retry", u"重试"), [c, id] { c->invalidate(sharedVaultMembersProvider(id)); },
                                  o, card);
    retry->setObjectName(QStringLiteral("retry"));
    col->addWidget(retry, 0, Qt::AlignLeft);
    return card;
}

// ---- flows

void SharedVaultMembersPage::addMember()
{
    // The coroutine isn't awaited here and may still be waiting when the page is deleted, hence
    // the QPointer in place of a plain this.
    runDetached(runAdd(QPointer<SharedVaultMembersPage>(this)), container_.read(loggerProvider),
                QStringLiteral("Shared vault members: "));
}

// Static on purpose of lifetime: a member coroutine would carry a raw this across the wait, while
// here every access goes through self, which turns null with the page.
QCoro::Task<void> SharedVaultMembersPage::runAdd(QPointer<SharedVaultMembersPage> self)
{
    if (!self)
        co_return;
    QCoro::Task<bool> adding = showAddSharedMemberDialog(self, self->container_, self->id_);
    const bool added = co_await adding;
    // The page may have gone while the dialog was open, so self is tested again before it is used.
    // A dialog that ended without adding anyone changes nothing and shows no toast.
    if (!self || !added)
        co_return;
    self->container_.invalidate(sharedVaultMembersProvider(self->id_));
    // The vault list is refreshed as well, since its summary line includes the number of members.
    self->container_.invalidate(mySharedVaultsProvider);
    showSuccessToast(self, pick(self, u"Member added", u"已加入成员"));
}

void SharedVaultMembersPage::showMemberMenu(const SharedMember& member)
{
    runDetached(runMenu(QPointer<SharedVaultMembersPage>(this), member), container_.read(loggerProvider),
                QStringLiteral("Shared vault members: "));
}

// The member is taken by value so that the coroutine frame owns it; the caller's reference need
// not last until a choice is made.
QCoro::Task<void> SharedVaultMembersPage::runMenu(QPointer<SharedVaultMembersPage> self, SharedMember member)
{
    if (!self)
        co_return;
    AdaptiveMenuOptions options;
    options.anchor = self.data();
    options.minWidth = 200;
    options.sheetTitle = pick(self, u"Revoke access", u"撤回访问权");
    // The first string of each item is the value handed back as the choice. It must match the
    // comparisons after the wait, or picking the item does nothing.
    QList<AdaptiveMenuItem<QString>> items{
        {QStringLiteral("soft_revoke"),
         pick(self, u"Stop sharing (their old devices keep what they already downloaded)", u"停止共享(对方旧设备仍可读已下载的内容)"),
         ZavixIcons::trash, true},
        {QStringLiteral("hard_revoke"),
         pick(self, u"Revoke completely (rotate the key and re-encrypt — access ends at once)", u"彻底收回(换密钥重加密,对方立即读不到)"),
         ZavixIcons::shieldAlert, true},
    };
    QCoro::Task<std::optional<QString>> choosing = showAdaptiveMenu<QString>(self, items, options);
    const std::optional<QString> chosen = co_await choosing;
    // No value means the menu ended without a choice.
    if (!self || !chosen)
        co_return;
    if (*chosen == QLatin1String("soft_revoke"))
        self->confirmSoftRevoke(member);
    else if (*chosen == QLatin1String("hard_revoke"))
        self->confirmHardRevoke(member);
}

SettingsDialog* SharedVaultMembersPage::confirmSoftRevoke(const SharedMember& member)
{
    auto* form = new SharedDialogForm;
    QPointer<SharedVaultMembersPage> self(this);
    // The result callback runs once, with true from the primary button and false from Cancel or
    // any other close. On true, finish() calls it before closing this dialog, so the credentials
    // dialog is opened first and this one closes afterwards.
    SettingsDialog* dialog = openSharedDialog(
        this, form, QStringLiteral("softRevokeDialog"),
        pick(this, u"Stop sharing with %1", u"停止与 %1 共享").arg(member.userId), 420,
        pick(this, u"Stop sharing", u"停止共享"), true, [form] { form->finish(true); },
        [self, member](bool confirmed) {
            if (confirmed && self)
                self->openCredentials(member, false);
        });
    form->column()->addWidget(new ZavixLabel(
        pick(form, u"Removes them from the member list, so they can no longer fetch new content from this shared vault.",
                   u"会把对方从成员名单中移除,之后他再也拿不到这个共享保险库的新内容。"),
        ZavixTextStyles::small(), ZavixColorRole::textSecondary, form));
    form->column()->addWidget(new HintCard(
        ZavixIcons::alert, HintTone::warning, std::nullopt,
        pick(form, u"Their old devices can still decrypt earlier copies with the key they already hold. To cut those off too, use \"Revoke completely\" instead — it rotates the vault key and re-encrypts every item.",
                   u"对方的旧设备仍能用手上已有的密钥打开旧版本的密码副本。要连旧设备一起断掉,请改用「彻底收回」—— 它会更换保险库密钥并重新加密所有条目。"),
        form));
    // The texts were added after the dialog had opened, so its card has to be measured again to
    // fit them.
    form->refit();
    return dialog;
}

SettingsDialog* SharedVaultMembersPage::confirmHardRevoke(const SharedMember& member)
{
    auto* form = new SharedDialogForm;
    QPointer<SharedVaultMembersPage> self(this);
    SettingsDialog* dialog = openSharedDialog(
        this, form, QStringLiteral("hardRevokeDialog"),
        pick(this, u"Revoke %1 completely", u"彻底收回 %1 的访问权").arg(member.userId), 460,
        pick(this, u"Revoke & rotate key", u"彻底收回并换密钥"), true, [form] { form->finish(true); },
        [self, member](bool confirmed) {
            // The true travels through openCredentials() and runRevoke() to removeSharedMember(),
            // and also selects the wording of the success toast.
            if (confirmed && self)
                self->openCredentials(member, true);
        });
    // Repeats the title in order to colour the heading as danger. It must come after
    // openSharedDialog(), because the form has no dialog to change before that.
    form->setDialogTitle(pick(this, u"Revoke %1 completely", u"彻底收回 %1 的访问权").arg(member.userId), true);
    form->column()->addWidget(new ZavixLabel(
        pick(form, u"This removes them from the member list, rotates the shared vault key, and re-encrypts it for everyone who remains.\n\n"
                         u"Other members pick up the new key on their next sync — nothing for them to do.\nThis cannot be undone.",
                   u"会把对方从成员名单中移除,更换这个共享保险库的密钥,并为所有剩余成员重新加密。\n\n"
                   u"其他成员下次同步时会自动拿到新密钥,无需任何操作。\n此操作不可逆。"),
        ZavixTextStyles::small(), ZavixColorRole::textSecondary, form));
    form->column()->addWidget(new HintCard(
        ZavixIcons::alert, HintTone::warning, std::nullopt,
        pick(form, u"Their old devices can still open password copies they already downloaded — an inherent limit of any end-to-end encrypted design. But they get nothing written or updated afterwards, which is the whole point of revoking completely.",
                   u"对方的旧设备仍能打开此前已下载的密码副本 —— 这是任何端到端加密方案的固有上限。但之后新增或更新的内容他一概拿不到,这正是彻底收回的意义。"),
        form));
    form->refit();
    return dialog;
}

SettingsDialog* SharedVaultMembersPage::openCredentials(const SharedMember& member, bool hard)
{
    auto* form = new SharedDialogForm;
    // Read when "Revoke" is pressed; the inputs go with the dialog.
    auto typed = std::make_shared<std::pair<QString, QString>>();
    QPointer<SharedVaultMembersPage> self(this);
    const QString memberUserId = member.userId;
    // The inputs don't exist yet when the callbacks are passed in, so the callbacks share this
    // holder, which is filled once the dialog is open. The QPointers turn null if the inputs are
    // deleted.
    auto inputs = std::make_shared<std::pair<QPointer<ZavixInput>, QPointer<ZavixInput>>>();
    SettingsDialog* dialog = openSharedDialog(
        this, form, QStringLiteral("revokeCredentialsDialog"),
        pick(this, u"Confirm your master password", u"确认主密码"), 420, pick(this, u"Revoke", u"撤回"), true,
        [form, typed, inputs] {
            // The values must be stored before finish(), which calls the result callback directly
            // and reads them there. An input that is gone counts as an empty string.
            typed->first = inputs->first ? inputs->first->text().trimmed() : QString();
            typed->second = inputs->second ? inputs->second->text() : QString();
            form->finish(true);
        },
        [self, typed, memberUserId, hard](bool confirmed) {
            if (!confirmed || !self)
                return;
            std::shared_ptr<SharedVaultDirectCalls> direct;
            // Reading the provider can throw. The error is turned into a toast here, so it doesn't
            // leave the callback in the middle of finish(), which would then skip closing the
            // dialog.
            try {
                direct = self->container_.read(sharedVaultDirectCallsProvider);
            } catch (...) {
                showFailureToast(self, friendlyError(std::current_exception(),
                                                     pick(self, u"Revoking the member", u"撤回成员访问权"), self));
                return;
            }
            // The core checks the credentials; the page sends them as typed (user id trimmed).
            runDetached(runRevoke(self, direct, typed->first, typed->second, self->id_, memberUserId, hard),
                        self->container_.read(loggerProvider), QStringLiteral("Shared vault members: "));
            // runRevoke() received the password as its own parameter, so the copy in the shared
            // holder can be emptied at once.
            typed->second.clear();
        });
    inputs->first = form->addInput(QStringLiteral("ownUserId"), pick(this, u"Your user ID", u"你的 User ID"), false);
    inputs->second = form->addInput(QStringLiteral("masterPassword"), pick(this, u"Master password", u"主密码"), true);
    form->refit();
    return dialog;
}

// The page is not tested before the call, so closing it doesn't stop a revocation that was already
// confirmed. The shared pointer keeps the service object alive until the call ends.
QCoro::Task<void> SharedVaultMembersPage::runRevoke(QPointer<SharedVaultMembersPage> self,
                                                    std::shared_ptr<SharedVaultDirectCalls> direct, QString ownUserId,
                                                    QString password, QString vaultId, QString memberUserId, bool hard)
{
    // The lambda captures by reference, which works because the parameters live in this
    // coroutine's frame until the wait is over. A null result means the call succeeded.
    const std::exception_ptr failure = co_await async::failureOf(
        [&] { return direct->removeSharedMember(ownUserId, password, vaultId, memberUserId, hard); });
    // Without the page there is nowhere to show the outcome, so both the toast and the refresh are
    // skipped.
    if (!self)
        co_return;
    if (failure) {
        showFailureToast(self, friendlyError(failure, pick(self, u"Revoking the member", u"撤回成员访问权"), self));
        co_return;
    }
    self->container_.invalidate(sharedVaultMembersProvider(vaultId));
    self->container_.invalidate(mySharedVaultsProvider);
    showSuccessToast(self, hard ? pick(self, u"Revoked %1 completely — key rotated", u"已彻底收回 %1 的访问权 — 密钥已更换").arg(memberUserId)
                                : pick(self, u"Stopped sharing with %1", u"已停止与 %1 共享").arg(memberUserId));
}

} // namespace pelmora::ui
