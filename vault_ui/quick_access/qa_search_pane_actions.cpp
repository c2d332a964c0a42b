// What the quick-access panel does: copies, the "/" commands, open and
// fill, a generated password, pinning and the main window.
#include "vault_ui/quick_access/qa_search_pane.h"

#include "app_core/services/autofill/autofill_bridge_service.h"
#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/totp/totp_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_toast.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"
#include "vault_ui/quick_access/qa_detail_pane.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/share/share_item_dialog.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"

#include <QUrl>

#include <exception>

namespace pelmora::ui {

// The fields go into locals first because closing may take the pane down with it; no member is
// read after close(). The arguments come by value so that they last in the coroutine's frame
// across the await. copyPasswordAndClose, copyCode and the username and website commands end here
// once they have a non-empty value.
QCoro::Task<void> QaSearchPane::copyValueAndClose(QString value, QString label, std::optional<QString> id)
{
    QPointer<QWidget> ctx = context_;
    rx::Container& container = container_;
    std::function<void()> close = close_;
    close();
    // With the context widget gone there is nothing to hang the toast on, and the value isn't
    // copied either.
    if (!ctx)
        co_return;
    QCoro::Task<void> copy = copySensitiveWithToast(ctx, container, label, value, id);
    co_await copy;
}

// Uses the detail the pane already holds for this item and fetches one only when there is none. If
// the detail has no password, or the fetch yields nothing, the password carried by the item itself
// is used.
QCoro::Task<void> QaSearchPane::copyPasswordAndClose(VaultItem item)
{
    const QPointer<QaSearchPane> alive(this);
    std::optional<VaultItem> detail = detail_->detailFor(item);
    if (!detail) {
        QCoro::Task<std::optional<VaultItem>> fetch = container_.notifier(vaultServiceProvider).fetchDetail(item.id());
        detail = co_await fetch;
    }
    // The pane can go away while the fetch runs, so members may be touched again only after this
    // check.
    if (!alive)
        co_return;
    const QString password = detail && detail->password() ? *detail->password() : item.password().value_or(QString());
    // No password in either place: the panel closes without a message, whereas a missing username
    // or website warns and leaves it open.
    if (password.isEmpty()) {
        close_();
        co_return;
    }
    QCoro::Task<void> copy = copyValueAndClose(password, item.title(), item.id());
    co_await copy;
}

// The pane itself hosts the toast once the context widget is gone; warn() falls back the same way.
void QaSearchPane::toast(const QString& message)
{
    ToastManager::show(context_ ? context_.data() : this, message);
}

void QaSearchPane::warn(const QString& message)
{
    showWarningToast(context_ ? context_.data() : this, message);
}

// An index outside commands_ is ignored. The command and the item are handed to runOn by value, so
// the detached task keeps working on the same item even if commands_ or lastActive_ change while
// it runs.
void QaSearchPane::runCommand(int index)
{
    if (index < 0 || index >= int(commands_.size()))
        return;
    const qa::QaCmd cmd = commands_[size_t(index)];
    if (!lastActive_) {
        warn(pick(context_, "Pick an item first, then type a command", "请先选择一个条目,再输入命令"));
        return;
    }
    detach(runOn(cmd, *lastActive_));
}

QCoro::Task<void> QaSearchPane::runOn(qa::QaCmd cmd, VaultItem item)
{
    const QPointer<QaSearchPane> alive(this);
    VaultService& vault = container_.notifier(vaultServiceProvider);
    std::optional<VaultItem> detail = detail_->detailFor(item);
    // Only these three need the full item at this point. copyPass does its own lookup in
    // copyPasswordAndClose, and the remaining commands get by with the id, the title and the
    // favorite flag.
    if (!detail && (cmd == qa::QaCmd::copyUser || cmd == qa::QaCmd::copyUrl || cmd == qa::QaCmd::copyTotp)) {
        QCoro::Task<std::optional<VaultItem>> fetch = vault.fetchDetail(item.id());
        detail = co_await fetch;
        if (!alive)
            co_return;
    }
    switch (cmd) {
    case qa::QaCmd::copyUser: {
        // A username missing from the detail falls back to the one in the item.
        const QString value = detail && detail->username() ? *detail->username() : item.username().value_or(QString());
        if (value.isEmpty()) {
            warn(pick(context_, "This item has no username", "该条目没有用户名"));
            co_return;
        }
        QCoro::Task<void> copy = copyValueAndClose(value, pick(context_, "Username", "用户名"), item.id());
        co_await copy;
        co_return;
    }
    case qa::QaCmd::copyPass: {
        QCoro::Task<void> copy = copyPasswordAndClose(item);
        co_await copy;
        co_return;
    }
    case qa::QaCmd::copyTotp: {
        QCoro::Task<void> copy = copyCode(item, detail);
        co_await copy;
        co_return;
    }
    case qa::QaCmd::copyUrl: {
        // Here a detail that is present decides alone: if its list is empty, the item's own
        // addresses aren't tried. Of several addresses the first is copied.
        const QStringList urls = detail ? detail->urls() : item.urls();
        if (urls.isEmpty()) {
            warn(pick(context_, "This item has no website", "该条目没有网址"));
            co_return;
        }
        QCoro::Task<void> copy = copyValueAndClose(urls.first(), pick(context_, "Website", "网址"), item.id());
        co_await copy;
        co_return;
    }
    case qa::QaCmd::edit: {
        rx::Container& container = container_;
        // Fetched before closing, like the container reference above it, so that the steps after
        // close_() need nothing from the pane.
        const OpenMainApp open = container.read(qaOpenMainAppProvider);
        close_();
        if (open) {
            QCoro::Task<void> call = open(item.id());
            co_await call;
        } else {
            // Without an opener the request is left in shared state instead: the item is marked as
            // selected and as being edited.
            container.set(selectedItemIdProvider, std::optional<QString>(item.id()));
            container.set(editingItemIdProvider, std::optional<QString>(item.id()));
        }
        co_return;
    }
    case qa::QaCmd::favorite: {
        vault.toggleFavorite(item.id());
        // The item is a copy from before the toggle, so its flag still tells the old state: true
        // means it was a favorite and has just been removed. The toast comes before close_()
        // because toast() reads members.
        toast(item.favorite() ? pick(context_, "Removed from favorites", "已取消收藏") : pick(context_, "Favorited", "已收藏"));
        close_();
        co_return;
    }
    case qa::QaCmd::remove: {
        QCoro::Task<void> trash = moveToTrash(item);
        co_await trash;
        co_return;
    }
    case qa::QaCmd::share: {
        // Shared over the open panel and closed after: closing first would
        // hide the panel window, and the sharing dialog with it.
        QPointer<QWidget> ctx = context_;
        rx::Container& container = container_;
        if (ctx) {
            QCoro::Task<void> share = ShareItemDialog::show(ctx, container, item.id(), item.title());
            co_await share;
        }
        // The dialog can stay up for a long time, and the pane may be gone when it ends.
        if (alive)
            close_();
        co_return;
    }
    }
}

// The code on show when it has a moment left, else a fresh one.
QCoro::Task<void> QaSearchPane::copyCode(VaultItem item, std::optional<VaultItem> detail)
{
    const QPointer<QaSearchPane> alive(this);
    const QString secret = detail && detail->totp() ? *detail->totp() : item.totp().value_or(QString());
    const std::optional<TotpResult>& shownCode = detail_->code();
    // The code on show counts only while the detail pane holds this same item; otherwise it could
    // belong to another one.
    const bool held = detail_->detailFor(item) && shownCode;
    QString code = held ? shownCode->code : QString();
    // With 3 seconds left the held code is copied as it is; with 2 a new one is generated,
    // provided there is a secret. The code variable starts out as the held one, so a failed
    // generation leaves that in place, and it is empty only if nothing was held.
    if (!(held && shownCode->secondsRemaining > 2) && !secret.isEmpty()) {
        try {
            QCoro::Task<TotpResult> gen = container_.read(totpServiceProvider)->generate(secret);
            const TotpResult fresh = co_await gen;
            code = fresh.code;
        } catch (...) {
            // Reported below as no code.
        }
        if (!alive)
            co_return;
    }
    if (code.isEmpty()) {
        warn(pick(context_, "This item has no code (TOTP)", "该条目没有验证码 (TOTP)"));
        co_return;
    }
    QCoro::Task<void> copy = copyValueAndClose(code, pick(context_, "Code", "验证码"), item.id());
    co_await copy;
}

// Deletes only on an explicit confirmation. Any other answer, or a pane that vanished while the
// question was up, leaves the item alone.
QCoro::Task<void> QaSearchPane::moveToTrash(VaultItem item)
{
    const QPointer<QaSearchPane> alive(this);
    VaultService& vault = container_.notifier(vaultServiceProvider);
    ConfirmDialog::Options options;
    options.dangerConfirm = true;
    QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(
        this, pick(context_, "Move to Trash", "移到回收站"),
        pick(context_,
             QStringLiteral("\"%1\" will be moved to Trash. You can restore it under Settings → Trash "
                            "(auto-deleted after 30 days). Continue?")
                 .arg(item.title()),
             QStringLiteral("「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?").arg(item.title())),
        pick(context_, "Move to Trash", "移到回收站"), options);
    const ConfirmAnswer answer = co_await ask;
    if (!alive || answer != ConfirmAnswer::confirmed)
        co_return;
    vault.deleteItem(item.id());
    toast(pick(context_, "Moved to Trash", "已移到回收站"));
    close_();
}

// Queues the item for the extension and opens its site, but only for an
// address that will open: nothing waits in the queue for a page that
// never loads.
QCoro::Task<void> QaSearchPane::openAndFill()
{
    // Needs an item on show and its loaded detail. If either is missing it returns silently, and
    // it doesn't fetch the detail itself.
    const std::optional<VaultItem> item = shownDetail();
    if (!item)
        co_return;
    const std::optional<VaultItem> detail = detail_->detailFor(*item);
    if (!detail)
        co_return;
    const QPointer<QaSearchPane> alive(this);
    QPointer<QWidget> ctx = context_;
    if (detail->urls().isEmpty()) {
        warn(pick(context_, "This item has no website to open", "该条目没有网址,无法打开"));
        co_return;
    }
    const QString stored = detail->urls().first();
    QString address;
    // One stored address yields both the URL to launch and the text to queue, so the two can't
    // drift apart.
    const QUrl target = externalLinkTarget(stored, LinkScope::web, &address);
    if (!target.isValid()) {
        showFailureToast(ctx, pick(ctx, QStringLiteral("Invalid website address: %1").arg(stored),
                                   QStringLiteral("网址格式无效:%1").arg(stored)));
        co_return;
    }
    // The queue is keyed by the origin of the page that opens.
    const std::exception_ptr failure = co_await async::failureOf(
        [&] { return container_.read(autofillBridgeServiceProvider)->enqueueAutofill(detail->id(), address); });
    // Both are needed from here on: the pane for close_(), the context for the toasts and the
    // launch.
    if (!alive || !ctx)
        co_return;
    if (failure) {
        showFailureToast(ctx, friendlyError(failure, ErrorContext::autofill));
        co_return;
    }
    bool opened = false;
    try {
        // Launched only after the queue has taken the item, so the entry is already waiting when
        // the page loads. An exception is reported with its own text, a plain false as a browser
        // that could not be opened; both leave the panel up.
        opened = launchExternalUrl(ctx, target);
    } catch (...) {
        showFailureToast(ctx, friendlyError(std::current_exception(), ErrorContext::openUrl));
        co_return;
    }
    if (!opened) {
        showFailureToast(ctx, pick(ctx, "Could not open your default browser", "无法打开默认浏览器"));
        co_return;
    }
    close_();
}

// A fresh password on the clipboard; the panel stays for the next step.
QCoro::Task<void> QaSearchPane::generateAndCopy()
{
    const QPointer<QaSearchPane> alive(this);
    QPointer<QWidget> ctx = context_;
    rx::Container& container = container_;
    std::optional<GeneratedPassword> generated;
    // The exception comes back as a value and the password lands in generated, so generated may be
    // dereferenced only once failure is known to be null.
    const std::exception_ptr failure = co_await async::failureOf(
        [&] { return container.read(passwordGeneratorServiceProvider)->generate(); }, generated);
    if (!alive || !ctx)
        co_return;
    if (failure) {
        showFailureToast(ctx, friendlyError(failure, ErrorContext::generate));
        co_return;
    }
    QCoro::Task<void> copy =
        copySensitiveWithToast(ctx, container, pick(ctx, "Generated password", "生成的密码"), generated->password);
    generated->password.fill(QChar(0));
    co_await copy;
}

// Names what a click will do, not the current state.
QString QaSearchPane::pinTooltip() const
{
    return pinned_ ? pick(context_, "Unpin", "取消固定") : pick(context_, "Keep on screen", "固定到屏幕上");
}

// The flag flips first so that the button, its tooltip, the onPinned_ callback and the provided
// setter all get the new state. Each of these receivers is optional.
void QaSearchPane::togglePin()
{
    pinned_ = !pinned_;
    if (pin_) {
        pin_->setActive(pinned_);
        pin_->setTooltipText(pinTooltip());
    }
    if (onPinned_)
        onPinned_(pinned_);
    if (const SetPinned setPinned = container_.read(qaSetPinnedProvider))
        setPinned(pinned_);
}

// Passes no item id, where the edit command passes one. Without an opener the panel just closes.
void QaSearchPane::openMainWindow()
{
    const OpenMainApp open = container_.read(qaOpenMainAppProvider);
    close_();
    if (open)
        detach(open(std::nullopt));
}

} // namespace pelmora::ui
