/*
 * Shows a passkey's details as rows, or a locked card with an unlock button while a biometric
 * check is required. rebuild() runs through the watch scope and derives gated_ from the biometric
 * capability, while unlock() runs the check and sets busy_ and unlocked_. Both finish in
 * present(), which reduces the three flags to one state and replaces the content only when that
 * state changes. Nothing here clears unlocked_, so one successful check lasts as long as the
 * widget.
 */
#include "vault_ui/vault/detail/passkey_fields.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/biometric_confirm.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/detail/detail_parts.h"
#include "vault_ui/vault/detail/detail_rules.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/rx/rx.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// An icon in a fixed square. The colour is read from the scheme at paint time, so a repaint is
// enough to follow a new theme.
class GlyphLabel : public ThemedWidget {
public:
    GlyphLabel(ZavixIcons icon, qreal size, QWidget* parent) : ThemedWidget(parent), icon_(icon), size_(size)
    {
        setFixedSize(int(size), int(size));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, rect(), icon_, size_, scheme().textSecondary);
    }

private:
    ZavixIcons icon_;
    qreal size_;
};

} // namespace

PasskeyFields::PasskeyFields(rx::Container& container, VaultItem item, QWidget* parent)
    : QWidget(parent), container_(container), item_(std::move(item))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    // The column has to exist before this point, because rebuild() ends in present(), which adds
    // the content to it.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    scope_->rebuildNow();
}

PasskeyFields::~PasskeyFields() = default;

void PasskeyFields::rebuild()
{
    // The gate is on only for a known capability with biometrics available
    // and enabled; loading or failing leaves it off.
    const rx::AsyncValue<BiometricCapability>& capability = scope_->watch(biometricCapabilityProvider);
    // The error test comes first, so a value held alongside an error is not used.
    const BiometricCapability* known = capability.hasError() ? nullptr : capability.valueOrNull();
    gated_ = known && known->available && known->enabled;
    present();
}

void PasskeyFields::present()
{
    // 0 shows the rows, 1 the unlock button, 2 the check in progress. Gated, still locked and busy
    // gives 2; if the gate goes off during the check, the state is 0 whatever busy_ says.
    const int state = (gated_ && !unlocked_) ? (busy_ ? 2 : 1) : 0;
    // Keeps the existing widgets when a capability update changes nothing visible. Testing
    // content_ lets the first call through whatever shownState_ starts as.
    if (state == shownState_ && content_)
        return;
    shownState_ = state;
    if (content_) {
        // Deletion is deferred because present() can be running inside the click handler of the
        // button in this very content. Hiding it first keeps the old content from showing beside
        // the new until the event loop removes it.
        content_->hide();
        content_->deleteLater();
    }
    // The old button goes away with the old content, and the rows have none, so the pointer must
    // not outlive it.
    unlockButton_ = nullptr;

    if (state != 0) {
        auto* card = new DetailCard(kRadiusLg, true, this);
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(kSpace24, kSpace32, kSpace24, kSpace32);
        col->setSpacing(kSpace0);
        col->addWidget(new GlyphLabel(ZavixIcons::biometric, 28, card), 0, Qt::AlignHCenter);
        col->addSpacing(kSpace12);
        auto* title = new ZavixLabel(pick(this, u"Passkey details are protected", u"通行密钥详情已保护"),
                                     ZavixTextStyle{ZavixTextSize::body, 500}, ZavixColorRole::text, card);
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title);
        col->addSpacing(kSpace4);
        auto* body = new ZavixLabel(pick(this, u"Verify with Touch ID to see the relying party and credential details",
                                         u"使用 Touch ID 验证后查看依赖方与凭据信息"),
                                    ZavixTextStyle{ZavixTextSize::small, 400}, ZavixColorRole::textSecondary, card);
        body->setAlignment(Qt::AlignHCenter);
        col->addWidget(body);
        col->addSpacing(kSpace16);
        ZavixButton::Options options;
        options.variant = ZavixButtonVariant::secondary;
        options.size = ZavixButtonSize::md;
        options.leadingIcon = ZavixIcons::biometric;
        // While the check runs the button gets no handler and serves only as a progress label.
        unlockButton_ = busy_ ? new ZavixButton(pick(this, u"Verifying…", u"验证中…"), nullptr, options, card)
                              : new ZavixButton(pick(this, u"View with Touch ID", u"用 Touch ID 查看"),
                                                [this] { unlock(); }, options, card);
        col->addWidget(unlockButton_, 0, Qt::AlignHCenter);
        content_ = card;
        column_->addWidget(card);
        return;
    }

    auto* rows = new QWidget(this);
    auto* col = new QVBoxLayout(rows);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    const ExtraFields& extra = item_.extra();
    QPointer<PasskeyFields> self(this);
    rx::Container* container = &container_;
    const QString itemId = item_.id();
    // Makes a copy handler for a given label. The handler holds the widget through a QPointer and
    // the item id by value, and does nothing once the widget is gone. The copy itself runs
    // detached, with the logger and a message prefix handed along.
    auto sensitiveCopy = [self, container, itemId](QString label) {
        return [self, container, itemId, label](const QString& value) {
            if (!self)
                return;
            runDetached(copySensitiveWithToast(self, *container, label, value, itemId), container->read(loggerProvider),
                        QStringLiteral("Passkey: copy failed: "));
        };
    };
    auto addRow = [&](SecureFieldOptions o) {
        // The line goes in only when a row already exists, so it separates rows and never leads or
        // trails them.
        if (col->count() > 0) {
            col->addWidget(new DetailHairline(rows));
        }
        col->addWidget(new SecureField(std::move(o), rows));
    };
    // Stands in for a missing relying party or credential ID, whose rows are shown regardless; a
    // missing user handle drops its row instead.
    const QString dash = QStringLiteral("—");
    {
        SecureFieldOptions o;
        o.label = pick(this, u"Relying party (RP)", u"依赖方 (RP)");
        o.value = item_.passkeyRpId().value_or(dash);
        o.copyable = true;
        o.onCopy = sensitiveCopy(pick(this, u"Relying party", u"依赖方"));
        addRow(std::move(o));
    }
    {
        SecureFieldOptions o;
        o.label = pick(this, u"Algorithm", u"算法");
        o.value = passkeyAlgorithmText(extra.value(kPasskeyAlgorithmKey));
        addRow(std::move(o));
    }
    {
        SecureFieldOptions o;
        o.label = pick(this, u"Credential ID", u"凭据 ID");
        o.value = extra.value(kPasskeyCredentialIdKey).value_or(dash);
        o.monospace = true;
        o.mask = SecureFieldMask::firstAndLast;
        o.copyable = true;
        o.onCopy = sensitiveCopy(pick(this, u"Credential ID", u"凭据 ID"));
        addRow(std::move(o));
    }
    // Missing and empty are treated alike.
    const QString handle = extra.value(kPasskeyUserHandleKey).value_or(QString());
    if (!handle.isEmpty()) {
        SecureFieldOptions o;
        o.label = pick(this, u"User handle", u"用户标识");
        o.value = handle;
        o.monospace = true;
        o.mask = SecureFieldMask::firstAndLast;
        addRow(std::move(o));
    }
    content_ = rows;
    column_->addWidget(rows);
}

void PasskeyFields::unlock()
{
    // One check at a time: a second call while one is pending would otherwise ask for verification
    // again.
    if (busy_)
        return;
    // Set before present() so that the card is redrawn in state 2.
    busy_ = true;
    present();
    // The coroutine takes its widget and container as parameters, which are copied into its frame.
    // Captures would live in the temporary lambda, which is destroyed at the end of this statement
    // while the check may still be waiting.
    runDetached(
        [](QPointer<PasskeyFields> self, rx::Container* container) -> QCoro::Task<void> {
            bool verified = false;
            try {
                QCoro::Task<bool> confirm = requireBiometricConfirm(
                    self, *container, pick(self, u"View passkey details", u"查看通行密钥详情"));
                verified = co_await confirm;
            } catch (...) {
                // A failing check counts as not verified; the block stays locked.
                verified = false;
            }
            // The widget may have been destroyed during the wait, so no member is touched before
            // this test.
            if (!self)
                co_return;
            // Cleared on success and failure alike, before present(): a failed check then goes
            // from state 2 back to 1 with a working button, and a successful one goes to 0.
            self->busy_ = false;
            if (verified) {
                self->unlocked_ = true;
            } else {
                // A declined check and one that threw both arrive here and show the same message.
                showFailureToast(self, pick(self, u"Authentication cancelled — action not performed",
                                            u"已取消身份验证 — 操作未执行"));
            }
            self->present();
        }(this, &container_),
        container_.read(loggerProvider), QStringLiteral("Passkey: "));
}

} // namespace pelmora::ui
