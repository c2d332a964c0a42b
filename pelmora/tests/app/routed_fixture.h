// An entry fixture for whole flows through the router: the window shown, the
// introduction marked seen (or not) and the language set before the instance
// starts, and waits for a route or a page.
#pragma once

#include "pelmora/tests/app/entry_fixture.h"

#include "app_core/services/settings/preferences_service.h"
#include "design_system/components/zavix_input.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/vault/home/vault_home_page.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace pelmora::testing {

class RoutedEntryFixture : public EntryFixture {
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        window->show();
        PreferencesService preferences(prefs());
        if (introAlreadySeen)
            pelmora::testing::waitFor(preferences.setIntroSeen());
        pelmora::testing::waitFor(preferences.setLocale(AppLocale::en));
    }

    void TearDown() override
    {
        // The router must not outlive the instance's container: a refresh it
        // posted would read the container after it has gone.
        router.reset();
        EntryFixture::TearDown();
    }

    // Starts an instance and follows its router; null when its start-up failed.
    UiInstance* startRouted(const EntryContext& c)
    {
        UiInstance* instance = start(main(c));
        if (instance)
            router = instance->container().read(ui::appRouterProvider);
        return instance;
    }

    QWidget* shown() const
    {
        auto* nav = qobject_cast<ui::RouteNavigator*>(router->navigatorContext());
        return nav ? nav->currentPage() : nullptr;
    }
    template<class Page>
    Page* waitPage()
    {
        Page* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = qobject_cast<Page*>(shown())) != nullptr; }, 20000);
        return found;
    }
    bool waitLocation(const QString& location)
    {
        return QTest::qWaitFor([&] { return router->location() == location; }, 20000);
    }

    // Unlocks from the unlock page by typing, and waits for the home route.
    void unlockWith(const QString& password)
    {
        ASSERT_TRUE(waitLocation(u"/unlock"_s));
        auto* unlock = waitPage<ui::UnlockPage>();
        ASSERT_NE(unlock, nullptr);
        QLineEdit* field = unlock->passwordInput()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, password);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitLocation(u"/"_s));
    }
    // The home inside the shell, once its panes are built.
    ui::VaultHomePage* waitHome()
    {
        ui::VaultHomePage* home = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                home = window->findChild<ui::VaultHomePage*>();
                return home && home->isVisible() && home->listPanel();
            },
            20000);
        return home;
    }

    bool introAlreadySeen = true;
    std::shared_ptr<ui::AppRouter> router;
};

} // namespace pelmora::testing
