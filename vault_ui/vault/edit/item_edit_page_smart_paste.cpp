// Smart paste on a new login: what the header button picked, a pasted block
// that holds a whole account, and the hand-over from the vault home.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/l10n/app_localizations.h"

#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/edit/smart_paste_picker.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/components/zavix_text_controller.h"

namespace pelmora::ui {

namespace {

// A pasted block this long may hold a whole account.
constexpr qsizetype kPastedBlobMin = 16;

} // namespace

bool ItemEditPage::smartPasteApplies() const
{
    return isNew_ && base_.kind() == ItemKind::login;
}

void ItemEditPage::setMissingWebsite(bool missing)
{
    missingWebsite_ = missing;
    if (websiteHint_)
        websiteHint_->setVisible(missing);
}

void ItemEditPage::applySmartPaste(const SmartPastePrefill& group)
{
    // Found parts overwrite; a title or notes the user already has stay.
    applyingPaste_ = true;
    if (group.url)
        website_->setText(*group.url);
    if (group.username)
        username_->setText(*group.username);
    if (group.password)
        password_->setText(*group.password);
    if (group.title && !group.title->isEmpty() && title_->text().trimmed().isEmpty())
        title_->setText(*group.title);
    if (group.notes && notes_->text().trimmed().isEmpty())
        notes_->setText(*group.notes);
    applyingPaste_ = false;
    setMissingWebsite(website_->text().trimmed().isEmpty());
}

void ItemEditPage::takePendingSmartPaste()
{
    if (!smartPasteApplies())
        return;
    std::optional<SmartPastePrefill> pending = container_.read(pendingSmartPastePrefillProvider);
    if (!pending)
        return;
    // Filled before the first frame; the hand-over ends once it is up.
    applySmartPaste(*pending);
    pending->wipe();
    QPointer<ItemEditPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->container_.set(pendingSmartPastePrefillProvider, std::nullopt);
            showSuccessToast(self, pick(self, QStringLiteral("Filled in automatically — review, then save"),
                                        QStringLiteral("已自动填好,请核对后保存")));
        },
        Qt::QueuedConnection);
}

void ItemEditPage::takeSmartPaste(const SmartPastePrefill& group)
{
    applySmartPaste(group);
    showSuccessToast(this, pick(this, QStringLiteral("Filled in automatically — review, then save"),
                                QStringLiteral("已自动填好,请核对后保存")));
}

void ItemEditPage::maybeExpandPastedBlob(const QString& text, ZavixTextController* field)
{
    if (applyingPaste_ || !smartPasteApplies() || text.size() < kPastedBlobMin)
        return;
    QList<SmartPastePrefill> groups = parseSmartPasteGroups(text);
    if (groups.isEmpty() || groups.first().accountPartCount() < 2) {
        wipeSmartPasteGroups(groups);
        return;
    }
    QPointer<ItemEditPage> self(this);
    QPointer<ZavixTextController> target(field);
    runDetached(
        [](QPointer<ItemEditPage> page, QPointer<ZavixTextController> received,
           QList<SmartPastePrefill> found) -> QCoro::Task<void> {
            QCoro::Task<std::optional<SmartPastePrefill>> picking = pickSmartPasteGroup(page, found);
            std::optional<SmartPastePrefill> picked = co_await picking;
            wipeSmartPasteGroups(found);
            if (!picked || !page)
                co_return;
            // The blob goes; a title found in it takes its place.
            page->applyingPaste_ = true;
            if (received)
                received->setText(QString());
            page->applyingPaste_ = false;
            page->applySmartPaste(*picked);
            picked->wipe();
            showSuccessToast(page, pick(page, QStringLiteral("Filled in automatically — review, then save"),
                                        QStringLiteral("已自动填好,请核对后保存")));
        }(self, target, std::move(groups)),
        container_.read(loggerProvider), QStringLiteral("Editor: smart paste failed: "));
}

} // namespace pelmora::ui
