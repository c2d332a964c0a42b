#pragma once

#include "vault_ui/settings/settings_sub_page.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/tools/tool_setup_service.h"
#include "platform/rx/rx.h"

#include <QMetaObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pelmora::ui {


// How far one capability is wired in. A capability the platform does not
// have is neither done nor waiting: it is left out of "all set".
enum class SetupStepState { done, pending, unsupported };

// What the set-up guide shows, derived from the providers at each build.
struct MacosSetupView {
    SetupStepState autoFill = SetupStepState::pending;
    SetupStepState touchId = SetupStepState::pending;
    // Installed browsers that take a native-messaging host, in the
    // provider's order; empty: no browser card.
    std::vector<BrowserKind> browsers;
    bool channelReady = false;
    // None: the host cannot start the application at login (no card).
    std::optional<bool> launchAtLogin;
    bool allSet = false;
    bool operator==(const MacosSetupView&) const = default;
};

// A state still loading or failed counts as pending (AutoFill, Touch ID) or
// as no browser at all.
MacosSetupView macosSetupView(const AutoFillState* autoFill, const BiometricCapability* biometric,
                              const std::vector<BrowserStatus>& browsers, std::optional<bool> launchAtLogin);

class KeptColumn;

// The screen at "/settings/macos-setup": a card per step of wiring the
// application into the system, each with its state and, while it is not
// done, the action that does it. The states are re-read whenever the
// application comes back to the front.
class MacosSetupPage : public SettingsSubPage {
    Q_OBJECT
public:
    explicit MacosSetupPage(rx::Container& container, QWidget* parent = nullptr);
    ~MacosSetupPage() override;

    const MacosSetupView& view() const { return view_; }
    bool biometricBusy() const { return biometricBusy_; }
    bool extensionBusy() const { return extensionBusy_; }

    // The cards' actions.
    void openAutoFillSettings();
    void enableBiometric();
    void setupExtension();
    void toggleLaunchAtLogin();

private:
    QString barTitle() const override;
    void rebuild() override;
    void setBiometricBusy(bool busy);
    void setExtensionBusy(bool busy);
    void followLifecycle();

    rx::Container& container_;
    MacosSetupView view_;
    bool biometricBusy_ = false;
    bool extensionBusy_ = false;
    std::unique_ptr<KeptColumn> kept_;
};

} // namespace pelmora::ui
