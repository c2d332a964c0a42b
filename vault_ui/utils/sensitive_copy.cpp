/*
 * Copies one secret and reports it: the provider values are read first, the optional use records
 * are started, the clipboard write is awaited, and then a toast is shown if the calling widget
 * still exists. The delay read from the settings decides three things together: how long the
 * clipboard service keeps the text, whether the toast names a countdown, and whether it has a
 * button that clears early. That button starts its own detached task, which can outlast the copy.
 */
#include "vault_ui/utils/sensitive_copy.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_toast.h"
#include "platform/log/error_text.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelmora::ui {

namespace {

// Without a delay the copy still clears itself after a day.
constexpr int kNoDelaySeconds = 86'400;
constexpr int kTimedToastMs = 4000;

// Neither record is awaited, and neither failure reaches the copy.
void recordUses(rx::Container& container, const QString& itemId, const log::Logger& logger)
{
    // Two separate try blocks, so that a failure to reach the first service does not skip the
    // second record. The catch covers what is thrown before a task exists; the logger handed to
    // runDetached is for the task itself.
    try {
        VaultService& vault = container.notifier(vaultServiceProvider);
        runDetached(vault.recordUse(itemId), logger, QStringLiteral("recordUse failed: "));
    } catch (...) {
        logger(QStringLiteral("recordUse failed: ") + log::errorText(std::current_exception()));
    }
    try {
        std::shared_ptr<UsageStatsService> usage = container.read(usageStatsServiceProvider);
        runDetached(usage->recordUse(itemId), logger, QStringLiteral("usage stats recordUse failed: "));
    } catch (...) {
        logger(QStringLiteral("usage stats recordUse failed: ") + log::errorText(std::current_exception()));
    }
}

// "Clear now": clears only what is still ours, and says so only while the
// copying screen is there.
QCoro::Task<> clearNow(std::shared_ptr<ClipboardSecurityService> clipboard, QPointer<QWidget> ctx, bool zh)
{
    QCoro::Task<bool> clearing = clipboard->clearIfStillOwned();
    // False means nothing was cleared, for instance because the clipboard now holds something
    // else, and then no toast appears.
    const bool cleared = co_await clearing;
    if (cleared && ctx)
        ToastManager::show(ctx, pick(zh, QStringLiteral("Clipboard cleared"), QStringLiteral("剪贴板已清除")));
}

} // namespace

QString copiedToastText(bool zh, const QString& label, int clearSeconds)
{
    const QString n = QString::number(clearSeconds);
    // With label "Password" and 30 seconds the text is "Copied Password · clears in 30s"; with 0
    // it is "Copied Password".
    if (clearSeconds > 0)
        return pick(zh, QStringLiteral("Copied ") + label + QStringLiteral(" · clears in ") + n + QStringLiteral("s"),
                    QStringLiteral("已复制") + label + QStringLiteral(" · ") + n + QStringLiteral(" 秒后自动清除"));
    return pick(zh, QStringLiteral("Copied ") + label, QStringLiteral("已复制") + label);
}

QCoro::Task<void> copySensitiveWithToast(QWidget* ctx, rx::Container& container, QString label, QString text,
                                         std::optional<QString> itemId)
{
    // The widget can be destroyed during the wait below; the guard then turns null.
    const QPointer<QWidget> guard(ctx);
    const std::shared_ptr<ClipboardSecurityService> clipboard = container.read(clipboardSecurityServiceProvider);
    const int n = container.read(clipboardClearSecondsProvider);
    const log::Logger logger = container.read(loggerProvider);
    if (itemId)
        recordUses(container, *itemId, logger);

    // A setting of 30 is passed on as 30, while 0 becomes 86400. The toast below still gets the
    // unreplaced n, so the day-long fallback is never announced.
    QCoro::Task<void> copying = clipboard->copySensitive(std::move(text), n >= 1 ? n : kNoDelaySeconds);
    co_await copying;
    if (!guard)
        co_return;
    const bool zh = AppLocalizations::of(guard).isZh();

    ToastOptions options;
    if (n > 0) {
        options.durationMs = kTimedToastMs;
        options.actionLabel = pick(zh, QStringLiteral("Clear now"), QStringLiteral("立即清除"));
        // Captured by value, because the button may be pressed after this coroutine has ended; the
        // shared pointer keeps the clipboard service alive until then.
        options.onAction = [clipboard, guard, zh, logger] {
            runDetached(clearNow(clipboard, guard, zh), logger, QStringLiteral("clipboard clear failed: "));
        };
    }
    ToastManager::show(guard, copiedToastText(zh, label, n), std::move(options));
}

} // namespace pelmora::ui
