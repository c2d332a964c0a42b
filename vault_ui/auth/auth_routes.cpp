/*
 * Fills the onboarding and unlock slots of a RouteScreens table with functions that each build one
 * page as a QWidget. No page is made here; a page comes into being when its stored function is
 * called with a matched route and the container.
 */
#include "vault_ui/auth/auth_routes.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/enable_autofill_page.h"
#include "vault_ui/auth/enable_biometric_page.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/auth/intro_page.h"

#include "vault_ui/router/app_router.h"

namespace pelmora::ui {

namespace {

// Page must be constructible from the container and the matched location.
template<class Page>
PageBuilder builder()
{
    return [](const RouteMatch& match, rx::Container& container) -> QWidget* {
        return new Page(container, match.location);
    };
}

} // namespace

void installAuthScreens(RouteScreens& screens)
{
    // Written out because IntroPage takes the container alone, while builder() would also pass the
    // location.
    screens.intro = [](const RouteMatch&, rx::Container& container) -> QWidget* { return new IntroPage(container); };
    screens.welcome = builder<WelcomePage>();
    screens.createMasterPassword = builder<CreateMasterPasswordPage>();
    screens.emergencyKit = builder<SaveEmergencyKitPage>();
    screens.enableBiometric = builder<EnableBiometricPage>();
    screens.enableAutofill = builder<EnableAutofillPage>();
    screens.bootstrap = builder<BootstrapFromSyncPage>();
    screens.unlock = builder<UnlockPage>();
    screens.restore = builder<RestoreAccountPage>();
}

} // namespace pelmora::ui
