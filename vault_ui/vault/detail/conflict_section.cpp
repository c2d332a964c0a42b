/*
 * Fetches the conflicting versions of one item and shows a card for each, with buttons to adopt or
 * discard it. load() stores the version list, then the details one by one, and has present()
 * rebuild the cards from versions_, loaded_ and busy_ after each step. adopt() and discard() run
 * detached coroutines that write to the vault service and load again, while busy_ keeps a second
 * write from starting. Since the section can be destroyed during a wait, the coroutines test a
 * QPointer before touching it again.
 */
#include "vault_ui/vault/detail/conflict_section.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/detail/detail_parts.h"
#include "vault_ui/vault/detail/detail_rules.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

ConflictSection::ConflictSection(rx::Container& container, QString itemId, QWidget* parent)
    : QWidget(parent), container_(container), itemId_(std::move(itemId))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace0);
    // With no versions yet this hides the section, so it stays out of sight until the first load
    // has an answer.
    present();
    reload();
}

ConflictSection::~ConflictSection() = default;

ZavixButton* ConflictSection::adoptButton(int index) const
{
    // Index 0 is the card of versions_[0], and the pair holds adopt first and discard second.
    // present() replaces the buttons, so a pointer from here shouldn't be kept across a changed()
    // signal.
    return index >= 0 && index < int(buttons_.size()) ? buttons_[index].first : nullptr;
}

ZavixButton* ConflictSection::discardButton(int index) const
{
    return index >= 0 && index < int(buttons_.size()) ? buttons_[index].second : nullptr;
}

void ConflictSection::reload()
{
    runDetached(load(), container_.read(loggerProvider), QStringLiteral("Conflicts: "));
}

QCoro::Task<void> ConflictSection::load()
{
    // A newer load or the section going away ends this one after any wait.
    const int generation = ++loadGeneration_;
    const QPointer<ConflictSection> alive(this);
    VaultService& vault = container_.notifier(vaultServiceProvider);
    // The coroutine's own copy, so the loop below doesn't read the member after a wait.
    const QString id = itemId_;
    QCoro::Task<std::vector<qint64>> list = vault.listConflicts(id);
    const std::vector<qint64> versions = co_await list;
    // alive has to be tested first, as loadGeneration_ is a member. If a second load starts during
    // the wait, this one holds 1 against a current 2 and leaves without storing its outdated list.
    if (!alive || generation != loadGeneration_)
        co_return;
    versions_ = versions;
    // Old details are dropped with the old list, so the cards first appear without fields. Three
    // versions make for four rebuilds: one for the list and one per detail.
    loaded_.clear();
    present();
    for (const qint64 version : versions) {
        QCoro::Task<std::optional<VaultItem>> detail = vault.getConflictDetail(id, version);
        const std::optional<VaultItem> item = co_await detail;
        if (!alive || generation != loadGeneration_)
            co_return;
        // An empty answer is stored too; its card keeps the blank space and isLoaded() stays false
        // for it.
        loaded_.insert(version, item);
        present();
    }
}

void ConflictSection::adopt(qint64 version)
{
    if (busy_)
        return;
    // Set before present(), which then rebuilds the buttons without callbacks.
    busy_ = true;
    present();
    // The lambda captures nothing and takes parameters instead. Parameters are copied into the
    // coroutine's frame, whereas captures would die with the temporary lambda at the end of this
    // statement, while the coroutine still waits.
    runDetached(
        [](QPointer<ConflictSection> self, rx::Container* container, QString id,
           qint64 v) -> QCoro::Task<void> {
            // Captures by reference are fine here, because the outer coroutine waits for this one
            // and its frame outlives it. failureOf() hands back the exception as a value, so the
            // code that clears busy_ runs after a failure as well.
            const std::exception_ptr error = co_await async::failureOf([&]() -> QCoro::Task<> {
                QCoro::Task<VaultItem> call = container->notifier(vaultServiceProvider).adoptConflict(id, v);
                co_await call;
                if (!self)
                    co_return;
                showSuccessToast(self, pick(self, u"Switched to that version; the previous content moved to history",
                                            u"已改用该版本,原内容进了历史版本"));
                // Awaited with busy_ still set, so the buttons stay inactive until the new list
                // has been loaded.
                QCoro::Task<void> again = self->load();
                co_await again;
            });
            if (!self)
                co_return;
            if (error)
                showFailureToast(self, friendlyError(error, pick(self, u"Conflict", u"冲突"), self));
            self->busy_ = false;
            self->present();
        }(this, &container_, itemId_, version),
        container_.read(loggerProvider), QStringLiteral("Conflicts: adopt: "));
}

void ConflictSection::discard(qint64 version)
{
    if (busy_)
        return;
    runDetached(
        [](QPointer<ConflictSection> self, rx::Container* container, QString id,
           qint64 v) -> QCoro::Task<void> {
            // busy_ isn't set while the question is open, so a cancelled dialog leaves nothing to
            // undo.
            ConfirmDialog::Options options;
            options.dangerConfirm = true;
            options.tone = HintToneSeed::danger;
            options.icon = ZavixIcons::trash;
            options.cancelLabel = pick(self, u"Cancel", u"取消");
            QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(
                self, pick(self, u"Discard", u"丢弃"),
                pick(self, u"This content will not be kept and cannot be recovered. The current item is unaffected.",
                     u"丢弃后这份内容不再保留,无法找回。当前条目不受影响。"),
                pick(self, u"Discard this conflicting version?", u"丢弃这个冲突版本?"), options);
            const ConfirmAnswer answer = co_await ask;
            // Another adopt or discard may have begun while the dialog was open, hence the second
            // look at busy_.
            if (answer != ConfirmAnswer::confirmed || !self || self->busy_)
                co_return;
            // From here on the steps mirror adopt(): block the buttons, write, load again, then
            // unblock whether or not it failed.
            self->busy_ = true;
            self->present();
            const std::exception_ptr error = co_await async::failureOf([&]() -> QCoro::Task<> {
                QCoro::Task<> call = container->notifier(vaultServiceProvider).discardConflict(id, v);
                co_await call;
                if (!self)
                    co_return;
                showSuccessToast(self, pick(self, u"Conflicting version discarded", u"已丢弃该冲突版本"));
                QCoro::Task<void> again = self->load();
                co_await again;
            });
            if (!self)
                co_return;
            if (error)
                showFailureToast(self, friendlyError(error, pick(self, u"Conflict", u"冲突"), self));
            self->busy_ = false;
            self->present();
        }(this, &container_, itemId_, version),
        container_.read(loggerProvider), QStringLiteral("Conflicts: discard: "));
}

void ConflictSection::present()
{
    // present() can run inside the click of a button in this very content, as adopt() does. The
    // old cards are therefore hidden at once but deleted later by the event loop; a direct delete
    // would destroy the button during its own handler.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // These pointers lead into the content just discarded and must go with it.
    buttons_.clear();
    if (versions_.empty()) {
        setVisible(false);
        emit changed();
        return;
    }
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(kSpace0, kSpace20, kSpace0, kSpace0);
    col->setSpacing(kSpace0);
    col->addWidget(makeDetailCaption(pick(this, u"Conflict", u"冲突"), box));
    col->addSpacing(kSpace8);
    col->addWidget(new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt,
                                pick(this,
                                     u"Another device changed this item as shown below. The current version won the "
                                     u"sync; this one is kept here for you to decide.",
                                     u"另一台设备上这条被改成了下面这样。同步时以当前版本为准,这一版留在这里等你处置。"),
                                box));
    for (const qint64 version : versions_) {
        col->addSpacing(kSpace8);
        auto* card = new DetailCard(kRadiusLg, false, box);
        auto* cardCol = new QVBoxLayout(card);
        cardCol->setContentsMargins(evenInsets(kSpace14));
        cardCol->setSpacing(kSpace0);
        const auto found = loaded_.constFind(version);
        // Null both when the detail hasn't arrived and when the service answered with none. The
        // pointer leads into loaded_, so it serves only this pass; the button callbacks capture
        // the version number instead.
        const VaultItem* item = found != loaded_.cend() && found->has_value() ? &**found : nullptr;
        if (!item) {
            cardCol->addSpacing(kSpace20);
        } else {
            auto* grid = new QGridLayout();
            grid->setContentsMargins(kNoMargins);
            grid->setHorizontalSpacing(kSpace0);
            grid->setVerticalSpacing(kSpace4);
            grid->setColumnMinimumWidth(0, 76);
            grid->setColumnStretch(1, 1);
            int row = 0;
            // The row number advances only when a line is added, so skipped fields leave no gap:
            // an item with just a title and notes uses rows 0 and 1. The label's 76 px match the
            // column's minimum, which lines the values up.
            auto line = [&](const QString& label, const QString& value) {
                auto* l = new ZavixLabel(label, ZavixTextStyle{ZavixTextSize::small, 600, 0.6}, ZavixColorRole::textTertiary, card);
                l->setFixedWidth(76);
                auto* v = new ZavixLabel(value, ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::textSecondary, card);
                v->setMaxLines(2);
                grid->addWidget(l, row, 0, Qt::AlignTop);
                grid->addWidget(v, row, 1);
                ++row;
            };
            if (!item->title().isEmpty())
                line(pick(this, u"Title", u"标题"), item->title());
            // value_or() treats a missing name like an empty one, so the dereference below is
            // reached only with a value present. Password and notes follow the same pattern.
            if (!item->username().value_or(QString()).isEmpty())
                line(pick(this, u"Username", u"用户名"), *item->username());
            if (!item->password().value_or(QString()).isEmpty())
                line(pick(this, u"Password", u"密码"), conflictPasswordBullets(*item->password()));
            if (!item->urls().isEmpty())
                line(pick(this, u"Website", u"网址"), item->urls().first());
            if (!item->notes().value_or(QString()).isEmpty())
                line(pick(this, u"Notes", u"备注"), *item->notes());
            cardCol->addLayout(grid);
        }
        cardCol->addSpacing(kSpace10);
        auto* actions = new QHBoxLayout();
        actions->setSpacing(kSpace8);
        ZavixButton::Options secondary;
        secondary.variant = ZavixButtonVariant::secondary;
        ZavixButton::Options ghost;
        ghost.variant = ZavixButtonVariant::ghost;
        // Adopting needs the loaded detail, while discarding needs only the version number, so a
        // card without fields can still be discarded.
        const bool canAdopt = !busy_ && item != nullptr;
        auto* adoptButton = new ZavixButton(pick(this, u"Use this version", u"改用这一版"),
                                            canAdopt ? std::function<void()>([this, version] { adopt(version); }) : nullptr,
                                            secondary, card);
        auto* discardButton = new ZavixButton(pick(this, u"Discard", u"丢弃"),
                                              !busy_ ? std::function<void()>([this, version] { discard(version); }) : nullptr,
                                              ghost, card);
        actions->addWidget(adoptButton);
        actions->addWidget(discardButton);
        actions->addStretch(1);
        cardCol->addLayout(actions);
        // Added in the order of versions_, which is what adoptButton() and discardButton() index
        // by.
        buttons_.emplace_back(adoptButton, discardButton);
        col->addWidget(card);
    }
    content_ = box;
    column_->addWidget(box);
    setVisible(true);
    // Emitted last, so a listener already finds the new cards and buttons in place.
    emit changed();
}

} // namespace pelmora::ui
