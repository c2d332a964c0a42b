// The item editor's frame, its load and its save; the form, the vault
// picker, attachments and smart paste live beside it.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/edit/item_form_spec.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/memory/secret_copy.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/theme/theme.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kItemEditPageHeaderHeight = 50;
constexpr int kFormMax = 720;

bool zhOf(const QWidget* w)
{
    return AppLocalizations::of(w).isZh();
}

class HeaderBar : public ThemedWidget {
public:
    explicit HeaderBar(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(kItemEditPageHeaderHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), scheme().background);
        // Drawn inside the bar's fixed height: at 50 the line is the pixel row y = 49.
        p.fillRect(QRect(0, height() - 1, width(), 1), scheme().divider);
    }
};

} // namespace

// base_ is the item that edits are compared with and that a save builds on. It starts as an empty
// draft for a new item, as the cached item when the vault service has one, or else as a login
// placeholder under the wanted id, which applyDetail() replaces once the detail arrives.
ItemEditPage::ItemEditPage(rx::Container& container, std::optional<QString> itemId, ItemKind newKind, bool embedded,
                           QWidget* parent)
    : ThemedWidget(parent), container_(container), itemId_(std::move(itemId)), embedded_(embedded),
      isNew_(!itemId_)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(container_.scheduler().nowMs(), Qt::UTC);
    VaultItemFields start;
    start.kind = newKind;
    start.createdAt = now;
    start.updatedAt = now;
    if (isNew_) {
        start.id = QStringLiteral("draft");
        base_ = VaultItem(std::move(start));
    } else if (std::optional<VaultItem> cached = container_.notifier(vaultServiceProvider).get(*itemId_)) {
        base_ = *cached;
    } else {
        start.id = *itemId_;
        start.kind = ItemKind::login;
        start.title = pick(parent, QStringLiteral("New item"), QStringLiteral("新建条目"));
        base_ = VaultItem(std::move(start));
    }
    const EditorDraft d = draftFrom(base_);
    // The controllers belong to the page and not to the form, so the texts exist before build()
    // and outlast a form rebuilt for another kind.
    title_ = new ZavixTextController(d.title, this);
    username_ = new ZavixTextController(d.username, this);
    password_ = new ColoredPasswordController(d.password, this);
    password_->setEnabled(false);
    website_ = new ZavixTextController(d.website, this);
    notes_ = new ZavixTextController(d.notes, this);
    totp_ = new ZavixTextController(d.totp, this);
    for (const auto& [key, value] : d.extras)
        extras_.append({key, new ZavixTextController(value, this)});
    unshownCustomFields_ = d.customFields;
    tags_ = d.tags;

    // Connected after the controllers got their first texts, so filling them above sets off none
    // of these handlers. An edit to the title or the one-time key clears the error shown for it.
    connect(title_, &ZavixTextController::textChanged, this, [this] { setTitleError(QString()); });
    connect(totp_, &ZavixTextController::textChanged, this, [this] { setTotpError(QString()); });
    connect(password_, &ZavixTextController::textChanged, this, [this] { onPasswordChanged(); });
    connect(title_, &ZavixTextController::textChanged, this,
            [this](const QString& text) { maybeExpandPastedBlob(text, title_); });
    connect(username_, &ZavixTextController::textChanged, this,
            [this](const QString& text) { maybeExpandPastedBlob(text, username_); });
    connect(website_, &ZavixTextController::textChanged, this, [this](const QString& text) {
        if (missingWebsite_ && !text.trimmed().isEmpty())
            setMissingWebsite(false);
    });

    setFocusPolicy(Qt::StrongFocus);
    // WidgetWithChildrenShortcut lets the keys work while the focus is in any field of the page,
    // but not while it is elsewhere in the window.
    auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { saveAndClose(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { saveAndClose(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { maybePop(); });
}

ItemEditPage::~ItemEditPage()
{
    // The QObject base deletes the children only after this body has run, so isDirty() below can
    // still read the controllers and the custom-fields editor.
    scoreTimer_.cancel();
    // Closed by a lock with changes unsaved: the lock does not wait, and the
    // unlock tells the person what was lost.
    if (!container_.read(isUnlockedProvider) && isDirty())
        container_.set(draftDiscardedByLockProvider, true);
}

ZavixTextController* ItemEditPage::passwordText() const
{
    return password_;
}

// Null when the present extras have no such key; applyDetail() takes that as the sign to make a
// controller.
ZavixTextController* ItemEditPage::extraText(const QString& key) const
{
    for (const auto& [k, c] : extras_) {
        if (k == key)
            return c;
    }
    return nullptr;
}

// A fresh snapshot of the live texts on each call. isDirty(), save() and applyDetail() work from
// it, so a new editable field has to be read here, or its edits would go unnoticed and unsaved.
EditorDraft ItemEditPage::draft() const
{
    EditorDraft d;
    d.title = title_->text();
    d.username = username_->text();
    d.password = password_->text();
    d.website = website_->text();
    d.notes = notes_->text();
    d.totp = totp_->text();
    d.tags = tags_;
    for (const auto& [key, c] : extras_)
        d.extras.append({key, c->text()});
    d.customFields = currentCustomFields();
    return d;
}

// The rows have one home at a time: unshownCustomFields_ until the form has its editor, then the
// editor itself. From then on unshownCustomFields_ can be out of date, so read the rows through
// this method.
QList<CustomFieldDraft> ItemEditPage::currentCustomFields() const
{
    return customFields_ ? customFields_->fields() : unshownCustomFields_;
}

bool ItemEditPage::isDirty() const
{
    // Qualified because the member of the same name hides the free function.
    return ui::isDirty(draft(), base_);
}

bool ItemEditPage::event(QEvent* event)
{
    // Built once the page stands in its window, whose language the texts follow.
    if (event->type() == QEvent::Show && !built_) {
        // Set before build(), so a Show event that arrives during it cannot build the page twice.
        built_ = true;
        takePendingSmartPaste();
        build();
        // The detail is asked for once the first frame is up.
        if (!isNew_)
            QMetaObject::invokeMethod(this, [this] { loadDetail(); }, Qt::QueuedConnection);
        // The first password was set before its signal was connected, so the meter and the score
        // are brought up to date by hand.
        onPasswordChanged();
        // Typing goes to the first field, for a new item and an edited one
        // alike; the page's keys work from any of its fields.
        if (titleInput_)
            titleInput_->focusEditor();
        else
            setFocus();
    }
    return ThemedWidget::event(event);
}

void ItemEditPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

void ItemEditPage::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kNoMargins);
    root->setSpacing(kSpace0);
    auto* header = new HeaderBar(this);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(kSpace16, kSpace0, kSpace16, kHairline); // above the header's divider
    bar->setSpacing(kSpace8);
    if (smartPasteApplies()) {
        smartPaste_ = new SmartPasteButton(
            container_, [this](const SmartPastePrefill& group) { takeSmartPaste(group); }, header);
        bar->addWidget(smartPaste_);
    }
    bar->addStretch(1);
    cancel_ = new ZavixButton(pick(this, QStringLiteral("Cancel"), QStringLiteral("取消")), [this] { maybePop(); },
                              ZavixButtonOptions{.variant = ZavixButtonVariant::ghost, .size = ZavixButtonSize::sm},
                              header);
    primary_ = new ZavixButton(isNew_ ? pick(this, QStringLiteral("Create"), QStringLiteral("创建"))
                                      : pick(this, QStringLiteral("Save changes"), QStringLiteral("保存更改")),
                               [this] { saveAndClose(); },
                               ZavixButtonOptions{.size = ZavixButtonSize::sm, .leadingIcon = ZavixIcons::check}, header);
    // On a narrow window the smart-paste button gives way (its label is cut);
    // the two actions always read whole.
    for (ZavixButton* action : {cancel_, primary_}) {
        action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        bar->addWidget(action);
    }
    if (smartPaste_) {
        smartPaste_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        smartPaste_->setToolTip(smartPaste_->label());
        new ZavixTooltip(smartPaste_, [button = smartPaste_] { return button->toolTip(); });
    }
    root->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of the Tab chain of its own: the fields inside are the stops.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    if (const Theme* theme = Theme::of(this))
        scroll->verticalScrollBar()->setStyle(theme->style());
    auto* body = new QWidget;
    // body has no parent until setWidget() below, so it cannot inherit the page's locale yet.
    body->setLocale(locale());
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(kSpace24, kSpace20, kSpace24, kSpace32);
    form_ = new QWidget(body);
    form_->setMaximumWidth(kFormMax);
    column_ = new QVBoxLayout(form_);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace14);
    centre->addStretch(1);
    // The form takes nearly all the width until it reaches kFormMax; the surplus then goes to the
    // two side stretches and centres it. With 1000 pixels inside the margins the form gets 720 and
    // each side 140.
    centre->addWidget(form_, 100);
    centre->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
    // Last, once form_ and column_ are in place. applyDetail() calls it again when the kind
    // changes, so the parts that must outlive that, the header and the scroll area, are made here.
    buildForm();
}

// An empty text clears the error. The title can change before the form is built, for instance
// through its textChanged signal, so the text is kept in titleError_ and the widgets are touched
// only where they exist.
void ItemEditPage::setTitleError(const QString& text)
{
    titleError_ = text;
    if (titleErrorLabel_) {
        titleErrorLabel_->setText(text);
        titleErrorLabel_->setVisible(!text.isEmpty());
    }
    if (titleInput_)
        titleInput_->setError(!text.isEmpty());
}

void ItemEditPage::setTotpError(const QString& text)
{
    totpError_ = text;
    if (totpErrorLabel_) {
        totpErrorLabel_->setText(text);
        totpErrorLabel_->setVisible(!text.isEmpty());
    }
    if (totpInput_)
        totpInput_->setError(!text.isEmpty());
}

// Waits for a pause of 200 ms before asking for a score, as each change cancels the timer before
// it: two letters typed 50 ms apart cause one request, for the longer text. An empty password
// needs no request and is scored 0 at once.
void ItemEditPage::onPasswordChanged()
{
    scoreTimer_.cancel();
    const QString text = password_->text();
    if (meter_)
        meter_->setVisible(!text.isEmpty());
    if (text.isEmpty()) {
        score_ = 0;
        if (meter_)
            meter_->setScore(0);
        return;
    }
    // Cancelling the timer cannot call back a request already sent, so the reply is matched by
    // number: if ticket 5 is under way when another non-empty text takes 6, the answer to 5 is
    // dropped.
    const int ticket = ++scoreTicket_;
    QPointer<ItemEditPage> self(this);
    // The timer and the request may be the last to hold this text (a
    // cancelled timer keeps its callback until its time): they wipe it.
    scoreTimer_ = container_.scheduler().singleShot(200, [self, copy = SecretCopy(text), ticket] {
        if (!self)
            return;
        runDetached(
            [](QPointer<ItemEditPage> page, std::shared_ptr<PasswordGeneratorService> service, SecretCopy value,
               int t) -> QCoro::Task<void> {
                QCoro::Task<int> call = service->evaluateScore(value.text());
                const int score = co_await call;
                if (!page || page->scoreTicket_ != t)
                    co_return;
                // Held to 0 to 4 whatever the service returns, so a 7 is stored and shown as 4.
                page->score_ = std::clamp(score, 0, 4);
                if (page->meter_)
                    page->meter_->setScore(page->score_);
            }(self, self->container_.read(passwordGeneratorServiceProvider), copy, ticket),
            self->container_.read(loggerProvider), QStringLiteral("editor strength: "));
    });
}

// Needs itemId_, so it is called for existing items only. The container is passed on its own, so
// starting the fetch does not go through the page. If the page is gone or there is no detail,
// nothing changes; detailLoaded_ then stays false and save() goes on refusing.
void ItemEditPage::loadDetail()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page, rx::Container* c, QString id) -> QCoro::Task<void> {
            QCoro::Task<std::optional<VaultItem>> fetch = c->notifier(vaultServiceProvider).fetchDetail(id);
            const std::optional<VaultItem> detail = co_await fetch;
            if (!page || !detail)
                co_return;
            page->applyDetail(*detail);
        }(self, &container_, *itemId_),
        container_.read(loggerProvider), QStringLiteral("editor detail: "));
}

void ItemEditPage::applyDetail(const VaultItem& detail)
{
    // The draft and the comparison of kinds must come before base_ is replaced: afterwards the
    // kinds would be equal and the form would never be rebuilt.
    EditorDraft d = draft();
    fillFromDetail(d, detail);
    const bool kindChanged = detail.kind() != base_.kind();
    base_ = detail;
    detailLoaded_ = true;
    username_->setText(d.username);
    password_->setText(d.password);
    notes_->setText(d.notes);
    totp_->setText(d.totp);
    website_->setText(d.website);
    // The form follows the kind the detail reports.
    QList<std::pair<QString, ZavixTextController*>> extras;
    // Controllers are matched by key, so a field present before and after keeps the one its input
    // is bound to. Going from keys a, b to b, c keeps b, makes c and deletes a.
    for (const auto& [key, value] : d.extras) {
        ZavixTextController* c = extraText(key);
        if (!c)
            c = new ZavixTextController(QString(), this);
        c->setText(value);
        extras.append({key, c});
    }
    for (const auto& old : extras_) {
        if (!std::any_of(extras.begin(), extras.end(), [&](const auto& e) { return e.second == old.second; }))
            old.second->deleteLater();
    }
    extras_ = extras;
    // Rows the user has not reached yet come from the detail.
    QList<CustomFieldDraft> fields = currentCustomFields();
    // Matched by position: with 2 rows in the editor and 5 in the merged draft, the rows at 2, 3
    // and 4 are added and the first two stay as they are. With as many rows or more, nothing is
    // added.
    for (qsizetype i = fields.size(); i < d.customFields.size(); ++i)
        fields.append(d.customFields[i]);
    if (customFields_)
        customFields_->setFields(fields);
    else
        unshownCustomFields_ = fields;
    if (kindChanged && built_) {
        buildForm();
    } else {
        rebuildAttachments();
        // A secret that arrived with the detail is masked like a cached one.
        for (const ExtraFieldSpec& spec : kindExtraFields(base_.kind())) {
            if (!spec.concealed || !form_)
                continue;
            // The slot is found by object name, so the form must name it with this prefix and the
            // field's key; a slot under another name is passed over silently.
            if (auto* slot = form_->findChild<QWidget*>(QStringLiteral("concealed-") + QString::fromLatin1(spec.key)))
                fillConcealedExtra(slot, spec);
        }
    }
}

// Reports the first problem on its own field and stops there. A one-time key is judged by
// generating a code from it and discarding the result; an empty key is fine and skips the service.
QCoro::Task<bool> ItemEditPage::validate()
{
    if (title_->text().trimmed().isEmpty()) {
        setTitleError(pick(this, QStringLiteral("Title cannot be empty"), QStringLiteral("标题不能为空")));
        co_return false;
    }
    setTitleError(QString());
    const QString secret = totp_->text().trimmed();
    if (!secret.isEmpty()) {
        QPointer<ItemEditPage> self(this);
        // Held in a local so that the service outlives the wait even if the page does not.
        std::shared_ptr<TotpService> service = container_.read(totpServiceProvider);
        bool ok = true;
        try {
            QCoro::Task<TotpResult> call = service->generate(secret);
            co_await call;
        } catch (...) {
            ok = false;
        }
        // The page can be destroyed during the wait, so this test comes before the next touch of a
        // member.
        if (!self)
            co_return false;
        if (!ok) {
            setTotpError(pick(this,
                              QStringLiteral("Couldn't read this key — check and paste it again, or scan the QR code"),
                              QStringLiteral("无法识别这个密钥 — 请检查后重新粘贴,或直接扫描二维码")));
            co_return false;
        }
    }
    setTotpError(QString());
    co_return true;
}

QCoro::Task<bool> ItemEditPage::save()
{
    // One save at a time: a second click or Ctrl+Enter while the first still
    // checks the one-time key would create the item twice.
    if (saving_ || closing_)
        co_return false;
    saving_ = true;
    QPointer<ItemEditPage> self(this);
    QCoro::Task<bool> checking = validate();
    const bool valid = co_await checking;
    if (!self)
        co_return false;
    // Can be released here because nothing below suspends. After a successful save both callers,
    // saveAndClose() and maybePop() through confirmExit(), go on to close(), whose closing_ then
    // keeps further saves out.
    saving_ = false;
    if (!valid)
        co_return false;
    // Until applyDetail() has run, base_ is only the cached item or a placeholder, and an update
    // built on it could overwrite stored values that the page has not seen.
    if (!isNew_ && !detailLoaded_) {
        showWarningToast(this, pick(this, QStringLiteral("Loading item details — please wait before saving"),
                                    QStringLiteral("正在加载条目详情,请稍候再保存")));
        co_return false;
    }
    VaultService& vault = container_.notifier(vaultServiceProvider);
    const EditorDraft d = draft();
    if (isNew_) {
        const qint64 ms = container_.scheduler().nowMs();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // Microseconds: the clock's milliseconds and the monotonic part below.
        const qint64 micros = ms * 1000 + (QDateTime::currentMSecsSinceEpoch() % 1000);
        vault.create(buildNewItem(d, base_.kind(), now, micros, chosenVault_));
        showSuccessToast(this, pick(this, QStringLiteral("Created"), QStringLiteral("已创建")));
    } else {
        vault.update(buildUpdatedItem(base_, d));
        showSuccessToast(this, pick(this, QStringLiteral("Changes saved"), QStringLiteral("已保存更改")));
    }
    // The saved item can change the report's findings, so an existing report is invalidated;
    // without one there is nothing to refresh.
    if (container_.exists(watchtowerReportProvider))
        container_.invalidate(watchtowerReportProvider);
    co_return true;
}

QString ItemEditPage::leaveWhat() const
{
    return leavePromptSubject(zhOf(this), isNew_, itemKindLabel(AppLocalizations::of(this), base_.kind()), base_.title());
}

// True means the page may close. A clean page leaves without asking, a dismissed dialog stays, and
// the secondary answer leaves with the edits dropped. The remaining answer leaves only if save()
// succeeds, so an empty title keeps the page open with its error showing.
QCoro::Task<bool> ItemEditPage::confirmExit()
{
    if (!isDirty())
        co_return true;
    QPointer<ItemEditPage> self(this);
    const bool zh = zhOf(this);
    ConfirmDialogOptions options;
    options.cancelLabel = pick(zh, u"Cancel", u"取消");
    options.secondaryLabel = pick(zh, u"Don't save", u"不保存");
    options.tone = HintToneSeed::warning;
    QCoro::Task<ConfirmAnswer> asking = ConfirmDialog::show(
        this, pick(zh, u"Save", u"保存"),
        pick(zh, u"If you don't save, changes to %1 will be lost.", u"如果不保存,%1 的更改将丢失。").arg(leaveWhat()),
        pick(zh, u"Save your changes?", u"是否要保存您所做的更改?"), options);
    const ConfirmAnswer answer = co_await asking;
    if (!self || answer == ConfirmAnswer::dismissed)
        co_return false;
    if (answer == ConfirmAnswer::secondary) // "Don't save"
        co_return true;
    QCoro::Task<bool> saving = self->save();
    const bool saved = co_await saving;
    co_return saved;
}

// The page closes only when save() returns true; a failed check or a detail still loading leaves
// it open with the edits in place. The page is tested again after the wait, since it may have been
// destroyed meanwhile.
void ItemEditPage::saveAndClose()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page) -> QCoro::Task<void> {
            QCoro::Task<bool> saving = page->save();
            const bool saved = co_await saving;
            if (saved && page)
                page->close();
        }(self),
        container_.read(loggerProvider), QStringLiteral("editor save: "));
}

// The shared way out for Cancel and Escape. The actual leaving is left to close(), which asks
// nothing, so a new exit that must respect unsaved edits belongs here.
void ItemEditPage::maybePop()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page) -> QCoro::Task<void> {
            QCoro::Task<bool> asking = page->confirmExit();
            const bool leave = co_await asking;
            if (leave && page)
                page->close();
        }(self),
        container_.read(loggerProvider), QStringLiteral("editor leave: "));
}

// Runs once; closing_ also makes save() refuse from here on. An embedded editor leaves by clearing
// the provider for its own mode, creating or editing, while a standalone one pops the router if
// there is one. closed() is emitted in either case, even without a router.
void ItemEditPage::close()
{
    if (closing_)
        return;
    closing_ = true;
    if (embedded_) {
        if (isNew_)
            container_.set(creatingNewItemKindProvider, std::nullopt);
        else
            container_.set(editingItemIdProvider, std::nullopt);
    } else if (container_.exists(appRouterProvider)) {
        if (const std::shared_ptr<AppRouter> router = container_.read(appRouterProvider))
            router->pop();
    }
    emit closed();
}

// For existing items only, as itemId_ is dereferenced after the answer. Any answer but confirmed
// leaves the item and the page alone. It closes without confirmExit(), so unsaved edits go without
// a second question.
void ItemEditPage::confirmTrash()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page) -> QCoro::Task<void> {
            const bool zh = zhOf(page);
            const QString title = page->base_.title();
            ConfirmDialogOptions options;
            options.cancelLabel = pick(zh, u"Cancel", u"取消");
            options.dangerConfirm = true;
            options.icon = ZavixIcons::trash;
            options.tone = HintToneSeed::danger;
            QCoro::Task<ConfirmAnswer> asking = ConfirmDialog::show(
                page, pick(zh, u"Move to Trash", u"移到回收站"),
                pick(zh, u"You can restore it from Trash. It will be permanently deleted after 30 days.",
                     u"可以在回收站恢复,30 天后会被永久删除。"),
                pick(zh, u"Move \"%1\" to Trash?", u"将「%1」移到回收站?").arg(title), options);
            const ConfirmAnswer answer = co_await asking;
            if (!page || answer != ConfirmAnswer::confirmed)
                co_return;
            page->container_.notifier(vaultServiceProvider).deleteItem(*page->itemId_);
            // The danger tone, with the trash rather than the alert: nothing failed.
            ToastOptions moved = toastOptionsFor(ToastKind::failure);
            moved.icon = ZavixIcons::trash;
            // Shown before close(), while the page still stands in its window to serve as the
            // toast's context.
            ToastManager::show(page, pick(zh, u"Moved to Trash", u"已移到回收站"), moved);
            page->close();
        }(self),
        container_.read(loggerProvider), QStringLiteral("editor trash: "));
}

} // namespace pelmora::ui
