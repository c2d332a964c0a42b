/*
 * Turns settings values, vault info and sync state into the texts shown on the settings page, in
 * English or Chinese. The functions keep no state and take what they need as arguments, so callers
 * call them again whenever a value changes. Optional results and missing values carry meaning: no
 * hotkey line means there is nothing to tell, and a missing status reads as loading.
 * withListCounts prepares the numbers that accountSubline then prints.
 */
#include "vault_ui/settings/settings_labels.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"

#include "app_core/services/quick_access/key_labels.h"
#include "app_core/services/vault/vault_counters.h"
#include "app_core/services/vault/vault_info_service.h"

#include <QStringList>

namespace pelmora::ui {

QString themeModeLabel(const AppLocalizations& l10n, ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return pick(l10n, QStringLiteral("Light"), QStringLiteral("浅色"));
    case ThemeMode::dark:
        return pick(l10n, QStringLiteral("Dark"), QStringLiteral("深色"));
    case ThemeMode::system:
        // Leaves the switch for the return below, which also serves a value outside the enum. With
        // no default case, a compiler can warn when a new mode is not handled.
        break;
    }
    return pick(l10n, QStringLiteral("Follow system"), QStringLiteral("跟随系统"));
}

QString appLocaleLabel(AppLocale locale)
{
    // Each language is named in itself, so users find their own whatever the interface shows;
    // hence no l10n parameter. Anything other than en gets the Chinese name.
    return locale == AppLocale::en ? QStringLiteral("English") : QStringLiteral("简体中文");
}

QString autoLockLabel(const AppLocalizations& l10n, AutoLockTimeout timeout)
{
    switch (timeout) {
    case AutoLockTimeout::immediate:
        return pick(l10n, u"Immediately", u"立即");
    case AutoLockTimeout::oneMinute:
        return pick(l10n, u"1 minute", u"1 分钟");
    case AutoLockTimeout::fiveMinutes:
        return pick(l10n, u"5 minutes", u"5 分钟");
    case AutoLockTimeout::fifteenMinutes:
        return pick(l10n, u"15 minutes", u"15 分钟");
    case AutoLockTimeout::thirtyMinutes:
        return pick(l10n, u"30 minutes", u"30 分钟");
    case AutoLockTimeout::oneHour:
        return pick(l10n, u"1 hour", u"1 小时");
    case AutoLockTimeout::never:
        // Shares the return below with values outside the enum, as in themeModeLabel.
        break;
    }
    return pick(l10n, u"Never (not recommended)", u"永不(不推荐)");
}

QString hotkeyChoiceText(const AppLocalizations& l10n, HotkeyChoice choice)
{
    // Only this choice is a phrase to translate. The others are key names, returned without
    // platformKeyLabel, which the caller applies where needed.
    if (choice == HotkeyChoice::automatic)
        return pick(l10n, u"Automatic (fallback on conflict)", u"自动(冲突时 fallback)");
    return hotkeyChoiceLabel(choice);
}

QString clipboardSecondsLabel(const AppLocalizations& l10n, int seconds)
{
    // Zero means the clipboard is not cleared, so it gets a word instead of a number; 30 gives "30
    // sec".
    if (seconds == 0)
        return pick(l10n, QStringLiteral("Off"), QStringLiteral("关闭"));
    return pick(l10n, QStringLiteral("%1 sec"), QStringLiteral("%1 秒")).arg(seconds);
}

QString clipboardPickerLabel(const AppLocalizations& l10n, int seconds)
{
    // Only the zero entry is worded differently, to explain itself in the picker; other values
    // share the short label.
    if (seconds == 0)
        return pick(l10n, QStringLiteral("Off (don't auto-clear)"), QStringLiteral("关闭(不自动清除)"));
    return clipboardSecondsLabel(l10n, seconds);
}

std::optional<QString> hotkeyLine(const AppLocalizations& l10n, HotkeyChoice choice,
                                  const std::optional<QString>& registered)
{
    // With nothing registered there is no key to name, so no line is shown.
    if (!registered)
        return std::nullopt;
    const QString shown = platformKeyLabel(*registered, ControlGlyph::super);
    if (choice == HotkeyChoice::automatic)
        return pick(l10n, QStringLiteral("In effect: "), QStringLiteral("当前生效:")) + shown;
    // Compares the raw label, not the platform form in shown, because hotkeyChoiceLabel returns
    // the raw form too. If the chosen key is the registered one, there is nothing to tell; if
    // another was registered in its place, the line below names it.
    if (*registered == hotkeyChoiceLabel(choice))
        return std::nullopt;
    return pick(l10n, QStringLiteral("⚠ Taken by another app — using "), QStringLiteral("⚠ 已被占用,使用 ")) + shown;
}

static QString loadingText(const AppLocalizations& l10n)
{
    return pick(l10n, QStringLiteral("Loading…"), QStringLiteral("加载中…"));
}

QString vaultInfoLine(const AppLocalizations& l10n, const rx::AsyncValue<VaultInfo>& info)
{
    const VaultInfo* v = info.valueOrNull();
    if (!v)
        return loadingText(l10n);
    // A short id of ab12 with format version 3 gives "ID: ab12 · v3".
    return pick(l10n, QStringLiteral("ID: %1 · v%2"), QStringLiteral("ID:%1 · v%2"))
        .arg(v->vaultIdShort())
        .arg(v->formatVersion);
}

QString syncProviderLabel(const AppLocalizations& l10n, const std::optional<QString>& id)
{
    if (!id)
        return pick(l10n, QStringLiteral("Unknown"), QStringLiteral("未知"));
    if (*id == QLatin1String("local_folder"))
        return pick(l10n, QStringLiteral("Local folder"), QStringLiteral("本地文件夹"));
    if (*id == QLatin1String("webdav"))
        return QStringLiteral("WebDAV");
    // An id not known here is shown as it is, so the user still sees which provider is in use.
    return *id;
}

QString syncLine(const AppLocalizations& l10n, const std::optional<SyncStatusView>& status)
{
    if (!status)
        return loadingText(l10n);
    // The provider may be missing even when sync is on; the line then reads "Enabled · Unknown".
    if (status->enabled)
        return pick(l10n, QStringLiteral("Enabled · "), QStringLiteral("已启用 · ")) +
               syncProviderLabel(l10n, status->providerId);
    return pick(l10n, QStringLiteral("Disabled · This device only"), QStringLiteral("未启用 · 仅本机"));
}

// Works on its own copy of info and replaces all three counts, so numbers that came with it do not
// mix with those of the list.
VaultInfo withListCounts(VaultInfo info, const VaultItemList& items)
{
    int live = 0;
    int archived = 0;
    int trashed = 0;
    for (const VaultItem& item : items) {
        // An item is left out only when both ids are known and differ. Items without a vault id
        // are counted, and an empty info.vaultId lets every item through.
        if (item.vaultId() && !info.vaultId.isEmpty() && *item.vaultId() != info.vaultId)
            continue;
        // Trash is tested first, so an item both archived and trashed counts once, as trashed.
        // Five items, of which one is archived, one trashed and one both, give 2 live, 1 archived
        // and 2 trashed.
        if (item.isTrashed())
            ++trashed;
        else if (item.isArchived())
            ++archived;
        else
            ++live;
    }
    info.itemCount = live;
    info.archivedCount = archived;
    info.trashCount = trashed;
    return info;
}

QString accountTitle(const AppLocalizations& l10n, const rx::AsyncValue<VaultInfo>& info)
{
    if (const VaultInfo* v = info.valueOrNull())
        return vaultDisplayLabel(l10n, *v);
    // Serves both a vault still loading and one that could not be read.
    return pick(l10n, QStringLiteral("Vault"), QStringLiteral("保险库"));
}

QString accountSubline(const AppLocalizations& l10n, const rx::AsyncValue<VaultInfo>& info,
                       const std::optional<SyncStatusView>& sync)
{
    QStringList parts;
    if (const VaultInfo* v = info.valueOrNull()) {
        // The item count is shown even at zero, while the archived and trash parts appear only
        // above zero. With 2 archived, an empty trash and sync on, the line is the item count,
        // then "2 archived", then "Sync enabled".
        parts << itemCountLabel(l10n, v->itemCount);
        if (v->archivedCount > 0)
            parts << pick(l10n, QStringLiteral("%1 archived"), QStringLiteral("归档 %1")).arg(v->archivedCount);
        if (v->trashCount > 0)
            parts << pick(l10n, QStringLiteral("%1 in trash"), QStringLiteral("回收 %1")).arg(v->trashCount);
    } else if (info.isLoading()) {
        // Info that failed to load adds no part at all, so only the sync state remains on the
        // line.
        parts << loadingText(l10n);
    }
    if (sync)
        parts << (sync->enabled ? pick(l10n, QStringLiteral("Sync enabled"), QStringLiteral("同步已启用"))
                                : pick(l10n, QStringLiteral("Local only"), QStringLiteral("本机存储")));
    // The dash appears when the info failed to load and the sync state is not known either, so the
    // line is never blank.
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

} // namespace pelmora::ui
