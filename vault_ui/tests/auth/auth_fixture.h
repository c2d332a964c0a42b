// A themed window holding the router's view over scripted account services,
// on virtual time, for the onboarding and unlock pages.
#pragma once

#include "vault_ui/auth/recovery_reset_dialog.h"
#include "vault_ui/auth/auth_scaffold.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/screens/auth_samples.h"
#include "vault_ui/utils/save_file.h"

#include "app_core/services/autofill/autofill_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "platform/testing/wait.h"

#include <QApplication>
#include <QRgb>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace pelmora::ui::testing {

// How far apart two colours are, summed over the channels.
inline int colourDistance(QRgb a, QRgb b)
{
    // Runs from 0 for equal colours to 765 for black against white; alpha is ignored. (10, 20, 30)
    // against (14, 18, 30) gives 4 + 2 + 0 = 6.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The state a test begins in, copied into the container's four flag providers by start(). The
// introduction counts as seen unless a test says otherwise.
struct StartFlags {
    bool unlocked = false, hasVault = false, hasAccount = false, introSeen = true;
};

// SetUp() readies only the window and its overlay host; the container, router and view come from
// start(). Whatever a test wants overridden (`preferences`, `biometrics`, `autofill`,
// `extraOverrides`) has to be set before that call, which reads them once. A test that calls
// start() again must first take down the view, router and container in TearDown()'s order.
class AuthFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme.install(&window);
        window.resize(820, 720);
        window.setLocale(QLocale(QLocale::English));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
        QApplication::setActiveWindow(&window);
        // A failed assertion here also keeps the test body from running, so tests may rely on an
        // exposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        host = OverlayHost::of(&window);
        // Overlay timers follow the virtual clock, so they fire in settle() or advance() and not
        // with real time.
        host->setScheduler(&clock);
        host->setAnimationsEnabled(false);
    }

    void TearDown() override
    {
        // The view goes before the router that made it, and settle() runs the leftover work and
        // deletions while the container they may still read is alive. If start() never ran, the
        // pointers are null and these steps do nothing.
        delete view;
        router.reset();
        settle();
        container.reset();
    }

    void start(StartFlags flags)
    {
        // The sample services share this one account with the fixture.
        std::shared_ptr<SampleAccount> a = account;
        std::vector<rx::Override> overrides{
            rx::overrideWithValue(vaultInfoServiceProvider,
                                  std::shared_ptr<VaultInfoService>(std::make_shared<SampleVaultInfoService>(a))),
            rx::overrideWithValue(passwordGeneratorServiceProvider,
                                  std::shared_ptr<PasswordGeneratorService>(std::make_shared<SamplePasswordGenerator>(a))),
            rx::overrideWith(authServiceProvider,
                             [a](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                 return std::make_unique<SampleAuthService>(ref, a);
                             }),
            rx::overrideWithValue(saveLocationPickerProvider,
                                  SaveLocationPicker([this](QWidget*, QString name, QList<AcceptedTypeGroup>)
                                                         -> QCoro::Task<std::optional<QString>> {
                                      // Recorded before the answer, so a test can check the
                                      // proposed file name even when `pickedPath` is unset and the
                                      // picker returns nothing.
                                      suggestedNames << name;
                                      const std::optional<QString> path = pickedPath; // a copy, never the member
                                      co_return path;
                                  })),
        };
        if (preferences)
            overrides.push_back(rx::overrideWithValue(preferencesServiceProvider, preferences));
        if (biometrics)
            overrides.push_back(rx::overrideWithValue(biometricServiceProvider, biometrics));
        if (autofill)
            overrides.push_back(rx::overrideWithValue(autoFillServiceProvider, autofill));
        for (const rx::Override& o : extraOverrides)
            overrides.push_back(o);
        container = std::make_unique<rx::Container>(clock, std::move(overrides));
        // The flags are set before the router is first read, so whatever it looks up while being
        // created sees the test's state and not the defaults.
        container->set(isUnlockedProvider, flags.unlocked);
        container->set(hasVaultProvider, flags.hasVault);
        container->set(hasAccountProvider, flags.hasAccount);
        container->set(introSeenProvider, flags.introSeen);
        router = container->read(appRouterProvider);
        router->setAnimationsEnabled(false);
        view = router->createView(&window);
        window.layout()->addWidget(view);
        settle();
    }

    // Runs posted work, due virtual timers and the deletions of closed overlays.
    void settle()
    {
        // Work run in one round can post events or deletions for the next, hence the repeats.
        // Deferred deletions are sent explicitly because Qt's processEvents() leaves them pending.
        for (int i = 0; i < 3; ++i) {
            clock.flush();
            pelmora::testing::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void advance(qint64 ms)
    {
        clock.advance(ms);
        settle();
    }

    QWidget* shownPage() const
    {
        // Null before start(), as the cast of a null view is null too.
        auto* top = qobject_cast<RouteNavigator*>(view);
        return top ? top->currentPage() : nullptr;
    }
    template<class Page>
    Page* page() const
    {
        // Null when another kind of page is shown, so tests assert on the result before using it.
        return qobject_cast<Page*>(shownPage());
    }

    QString toastText() const
    {
        auto* queue = host->findChild<ToastQueue*>();
        ToastWidget* toast = queue ? queue->current() : nullptr;
        // A toast on its way out counts as gone: the text is empty then, as it is with no toast.
        return toast && !toast->isExiting() ? toast->message() : QString();
    }
    ConfirmDialog* confirmDialog() const { return window.findChild<ConfirmDialog*>(); }
    RecoveryResetDialog* recoveryDialog() const { return window.findChild<RecoveryResetDialog*>(); }

    static void type(ZavixInput* input, const QString& text)
    {
        // As a person edits: the change callbacks see every step.
        input->lineEdit()->setFocus();
        // Selecting everything and pressing Backspace clears the field in one edit; the new text
        // then arrives a character at a time. With empty text on an empty field no edit happens at
        // all.
        if (!input->lineEdit()->text().isEmpty()) {
            input->lineEdit()->selectAll();
            QTest::keyClick(input->lineEdit(), Qt::Key_Backspace);
        }
        QTest::keyClicks(input->lineEdit(), text);
    }
    static void enter(ZavixInput* input) { QTest::keyClick(input->lineEdit(), Qt::Key_Return); }

    bool flag(const rx::StateProvider<bool>& provider) { return container->read(provider); }

    // Declared first and so destroyed last: the overlay host and the container both hold on to it.
    platform::VirtualScheduler clock;
    Theme theme{ZavixBrightness::light};
    QWidget window;
    OverlayHost* host = nullptr;
    std::shared_ptr<SampleAccount> account = std::make_shared<SampleAccount>();
    std::shared_ptr<BiometricService> biometrics;
    std::shared_ptr<AutoFillService> autofill; // none: the host's, which has no AutoFill
    std::vector<rx::Override> extraOverrides;
    std::shared_ptr<PreferencesService> preferences;
    std::optional<QString> pickedPath;
    QStringList suggestedNames;
    std::unique_ptr<rx::Container> container;
    std::shared_ptr<AppRouter> router;
    // Owned by the fixture through TearDown(). A test that deletes it earlier must set it to null,
    // or it would be deleted twice.
    QWidget* view = nullptr;
};

} // namespace pelmora::ui::testing
