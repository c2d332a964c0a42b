// The attachments of an existing item below the editor's form.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"

#include <QLayout>

namespace pelmora::ui {

// Shows the attachments of base_ and brings them up to date after a change. rebuildAttachments
// puts a fresh section into the slot; that section's changed signal leads to refreshAttachments,
// which fetches the stored item, copies its attachment list into base_ and rebuilds the section.
// The round ends once the ids agree. A signal from a replaced or busy section is ignored.
void ItemEditPage::rebuildAttachments()
{
    if (!attachmentsSlot_)
        return;
    if (attachments_) {
        attachments_->hide();
        attachments_->deleteLater();
    }
    attachments_ = new AttachmentsSection(container_, base_, attachmentsSlot_);
    attachmentsSlot_->layout()->addWidget(attachments_);
    QPointer<AttachmentsSection> section(attachments_);
    connect(attachments_, &AttachmentsSection::changed, this, [this, section] {
        if (section && section == attachments_ && !section->isBusy())
            refreshAttachments();
    });
}

void ItemEditPage::refreshAttachments()
{
    // Attachments are written at once, apart from the save; show what the
    // vault holds now, and keep it in the base the save starts from.
    QPointer<ItemEditPage> self(this);
    // The page, service and id go in as parameters, not captures: parameters live in the
    // coroutine's frame, while the lambda itself is gone after this statement.
    runDetached(
        [](QPointer<ItemEditPage> page, VaultService* service, QString id) -> QCoro::Task<void> {
            QCoro::Task<std::optional<VaultItem>> fetching = service->fetchDetail(id);
            const std::optional<VaultItem> stored = co_await fetching;
            if (!page || !stored)
                co_return;
            const auto ids = [](const QList<AttachmentMeta>& list) {
                QStringList out;
                for (const AttachmentMeta& a : list)
                    out.append(a.id);
                return out;
            };
            // Compared by id and order: [a, b] against [a, b, c] rebuilds, while equal lists leave
            // the section alone.
            if (ids(stored->attachments()) == ids(page->base_.attachments()))
                co_return;
            VaultItemFields fields = page->base_.fields();
            fields.attachments = stored->attachments();
            page->base_ = VaultItem(std::move(fields));
            page->rebuildAttachments();
        }(self, &container_.notifier(vaultServiceProvider), base_.id()),
        container_.read(loggerProvider), QStringLiteral("Editor: attachments: "));
}

} // namespace pelmora::ui
