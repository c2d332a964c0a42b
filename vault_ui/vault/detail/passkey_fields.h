#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"

#include <memory>

class QVBoxLayout;

namespace pelmora {
class ZavixButton;
namespace rx {
class Container;
class WatchScope;
} // namespace rx
} // namespace pelmora

namespace pelmora::ui {

// A passkey's public details: relying party, algorithm, credential id and
// user handle. With biometric unlock on they wait behind a verification; the
// private key is never shown.
class PasskeyFields : public QWidget {
    Q_OBJECT
public:
    PasskeyFields(rx::Container& container, VaultItem item, QWidget* parent = nullptr);
    ~PasskeyFields() override;

    bool isGated() const { return gated_; }
    bool isUnlocked() const { return unlocked_; }
    bool isBusy() const { return busy_; }
    // The gate card's button, while the gate shows.
    ZavixButton* unlockButton() const { return unlockButton_; }
    void unlock();

private:
    void rebuild();
    void present();

    rx::Container& container_;
    VaultItem item_;
    std::unique_ptr<rx::WatchScope> scope_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    ZavixButton* unlockButton_ = nullptr;
    bool gated_ = false;
    bool unlocked_ = false;
    bool busy_ = false;
    int shownState_ = -1;
};

} // namespace pelmora::ui
