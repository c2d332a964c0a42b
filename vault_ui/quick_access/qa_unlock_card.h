#pragma once

#include "app_core/services/auth/biometric_service.h"
#include "design_system/theme/themed_widget.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {
class ZavixInput;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

class QaLockedAction;

// The quick-access card while the vault is locked: the product's logo and
// name, the master-password field with its unlock square, Touch ID once the
// device offers it. A successful unlock marks the vault unlocked; the host
// then replaces this card.
class QaUnlockCard : public ThemedWidget {
public:
    QaUnlockCard(rx::Container& container, QWidget* context, QWidget* parent);

    // Touch ID is offered: the card is taller.
    bool touchIdOffered() const;
    void focusPassword();
    // Places the field and Touch ID for the card's size (also while hidden).
    void layOut();
    // The system prompt, when this vault has Touch ID unlock on; any failure is ignored.
    QCoro::Task<void> autoBiometric();

    // The card's height changed (Touch ID arrived).
    std::function<void()> onResized;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void detach(QCoro::Task<void> task);
    QString lockedLine() const;
    QCoro::Task<void> loadCapability();
    void onTouchId();
    void setUnlocking(bool unlocking);
    void showUnlockError(const QString& error);
    void clearUnlockError();
    QCoro::Task<void> biometricUnlock();
    void startUnlock();
    QCoro::Task<void> unlock(QString secret);
    bool vaultUnlocked() const;

    rx::Container& container_;
    QPointer<QWidget> context_;
    bool unlocking_ = false;
    QString error_;
    ZavixInput* password_ = nullptr;
    QaLockedAction* unlockButton_ = nullptr;
    QaLockedAction* touchId_ = nullptr;
    std::optional<BiometricCapability> capability_;
};

} // namespace pelmora::ui
