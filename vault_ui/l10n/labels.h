#pragma once

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/models/custom_field.h"
#include "app_core/models/item_kind.h"
#include "app_core/services/auth/auth_state.h"

#include <QString>

namespace pelmora {
struct VaultInfo;
}

namespace pelmora::ui {

// Display names shared by several screens; each holds both wordings.
QString itemKindLabel(const AppLocalizations& l10n, ItemKind kind);
QString customFieldTypeLabel(const AppLocalizations& l10n, CustomFieldType type);
// The trimmed name, or "Personal vault · <short id>" for an unnamed vault.
// "1 item", "<n> items" / "<n> 个项目".
QString itemCountLabel(const AppLocalizations& l10n, qint64 count);
QString vaultDisplayLabel(const AppLocalizations& l10n, const VaultInfo& info);
// The message for a failed authentication call. `operation` is the caller's
// exact id ("unlock", "create", "bootstrap", "changeMasterPassword"); `detail`
// is shown as it is.
QString authErrorMessage(const AppLocalizations& l10n, AuthErrorKind kind, const QString& operation,
                         const QString& detail);
// The same for the error the authentication service recorded: its detail is
// the core's reason in the interface language, or the core's own words where
// the reason has no translation.
QString authErrorMessage(const AppLocalizations& l10n, const AuthError& error, const QString& operation);

} // namespace pelmora::ui
