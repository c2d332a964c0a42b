/*
 * Builds a card with a brand square beside two text lines and keeps the second line current. Two
 * triggers lead to showSubline: setAccount, which stores the vault info and sync state it is
 * given, and a listener on the item list. showSubline joins the stored info with counts taken
 * fresh from that list, so neither trigger needs to know about the other. The title changes
 * through setAccount alone.
 */
#include "vault_ui/settings/settings_account_header.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_brand_square.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora::ui {

SettingsAccountHeader::SettingsAccountHeader(rx::Container& container, QWidget* parent)
    : ZavixCard(new QWidget, true, kCardMetrics.radius, parent), container_(container)
{
    setObjectName(QStringLiteral("accountHeader"));
    QWidget* inner = child();
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(kNoMargins);
    row->setSpacing(kSpace12);
    row->addWidget(new ZavixBrandSquare(40, new ZavixIcon(ZavixIcons::shield, 20, QColor(Qt::white)), inner));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kSpace2);
    title_ = new ZavixLabel(QString(), ZavixTextStyles::body().withWeight(600), ZavixColorRole::text, inner);
    title_->setObjectName(QStringLiteral("accountTitle"));
    title_->setMaxLines(1);
    subline_ = new ZavixLabel(QString(), ZavixTextStyles::small(), ZavixColorRole::textSecondary, inner);
    subline_->setObjectName(QStringLiteral("accountSubline"));
    lines->addWidget(title_);
    lines->addWidget(subline_);
    row->addLayout(lines, 1);
    itemsWatch_ = container_.listen(vaultServiceProvider, [this](const VaultItemList*, const VaultItemList&) {
        showSubline();
    });
}

void SettingsAccountHeader::setAccount(const rx::AsyncValue<VaultInfo>& info, const std::optional<SyncStatusView>& sync)
{
    title_->setText(accountTitle(AppLocalizations::of(this), info));
    info_ = info;
    sync_ = sync;
    showSubline();
}

void SettingsAccountHeader::showSubline()
{
    // The item list can change before the first setAccount; with no info stored yet, the line
    // stays empty.
    if (!info_)
        return;
    // A copy takes the new counts, so info_ keeps what setAccount was given.
    rx::AsyncValue<VaultInfo> info = *info_;
    // Info without a value passes through unchanged, which lets accountSubline still tell loading
    // from a failed read.
    if (const VaultInfo* v = info.valueOrNull())
        info = rx::AsyncValue<VaultInfo>::data(withListCounts(*v, container_.read(vaultServiceProvider)));
    subline_->setText(accountSubline(AppLocalizations::of(this), info, sync_));
}

} // namespace pelmora::ui
