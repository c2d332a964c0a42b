#pragma once

#include "app_core/models/vault_item_list.h"

#include "app_core/services/settings/setting_values.h"

#include "platform/rx/async_value.h"

#include <QString>

#include <optional>

namespace pelmora {
struct VaultInfo;
}

namespace pelmora::ui {

class AppLocalizations;

// The display texts of the settings page and its pickers. Pure, so each rule
// is tested without a window.

QString themeModeLabel(const AppLocalizations& l10n, ThemeMode mode);
// "简体中文" / "English" in both languages.
QString appLocaleLabel(AppLocale locale);
// The hotkey as the settings show it: "Automatic (fallback on conflict)" in
// the interface language, the key combination otherwise.
QString hotkeyChoiceText(const AppLocalizations& l10n, HotkeyChoice choice);
// "5 minutes" / "5 分钟" …
QString autoLockLabel(const AppLocalizations& l10n, AutoLockTimeout timeout);
// The row's value: "Off" for 0, else "<n> sec".
QString clipboardSecondsLabel(const AppLocalizations& l10n, int seconds);
// The picker's wording: "Off (don't auto-clear)" for 0.
QString clipboardPickerLabel(const AppLocalizations& l10n, int seconds);

// The second line of the hotkey row, from the chosen hotkey and the label the
// host registered; none when nothing needs saying.
std::optional<QString> hotkeyLine(const AppLocalizations& l10n, HotkeyChoice choice,
                                  const std::optional<QString>& registered);

QString vaultInfoLine(const AppLocalizations& l10n, const rx::AsyncValue<VaultInfo>& info);

// The sync state the page shows; none while unknown.
struct SyncStatusView {
    bool enabled = false;
    std::optional<QString> providerId;
};
QString syncProviderLabel(const AppLocalizations& l10n, const std::optional<QString>& id);
QString syncLine(const AppLocalizations& l10n, const std::optional<SyncStatusView>& status);

// The vault's counts as the item list shows them (the items of that vault
// when the list holds several): the core's counts are read once, the list
// follows every import, write, sync and restore.
VaultInfo withListCounts(VaultInfo info, const VaultItemList& items);

// The account header's two lines.
QString accountTitle(const AppLocalizations& l10n, const rx::AsyncValue<VaultInfo>& info);
QString accountSubline(const AppLocalizations& l10n, const rx::AsyncValue<VaultInfo>& info,
                       const std::optional<SyncStatusView>& sync);

} // namespace pelmora::ui
