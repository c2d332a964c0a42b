// The whole main window over the real vault core: started through the real
// entry point in a private data directory, unlocked, and shown on "/".
#pragma once

#include "pelmora/tests/app/entry_fixture.h"

#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/auth_state.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_toast.h"
#include "vault_ui/router/app_router.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace pelmora::testing {

class WatchAppFixture : public EntryFixture {
protected:
    void SetUp() override
    {
        // The breach check goes to a closed loopback port: it fails at once
        // and never leaves the machine.
        ::setenv("PELMORA_BREACH_RANGE_URL", "https://127.0.0.1:9/range/", 0);
        EntryFixture::SetUp();
        window->resize(1180, 760);
        window->setLocale(QLocale(QLocale::English));
        window->show();
    }

    // Starts the main window's instance and unlocks it; null on failure.
    UiInstance* startUnlocked()
    {
        UiInstance* instance = start(pelmora::main(context()));
        if (!instance)
            return nullptr;
        OverlayHost::of(window.get())->setAnimationsEnabled(false);
        rx::Container& c = instance->container();
        c.set(localeProvider, AppLocale::en);
        pelmora::testing::waitFor(c.notifier(authServiceProvider).unlock(QString::fromLatin1(kMaster)));
        c.set(isUnlockedProvider, true);
        // What the unlock page does once the core has unlocked.
        router(instance).go(u"/"_s);
        const bool home = QTest::qWaitFor([&] { return router(instance).location() == u"/"_s; }, 10000);
        EXPECT_TRUE(home) << router(instance).location().toStdString();
        return instance;
    }

    static ui::AppRouter& router(UiInstance* instance)
    {
        return static_cast<PelmoraApp*>(instance->view())->router();
    }

    static VaultService& vault(UiInstance* instance) { return instance->container().notifier(vaultServiceProvider); }

    // Creates a login in the vault the list shows and waits until it is listed.
    static void addLogin(UiInstance* instance, const QString& title, const QString& password)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        VaultService& v = vault(instance);
        v.create(VaultItem(VaultItemFields{.id = u"new-"_s + title,
                                           .kind = ItemKind::login,
                                           .title = title,
                                           .password = password,
                                           .createdAt = now,
                                           .updatedAt = now}));
        // Listed under the id the core gave it.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const VaultItem& item : vault(instance).items())
                if (item.title() == title && !item.id().startsWith(QLatin1String("new-")))
                    return true;
            return false;
        }, 10000)) << title.toStdString();
    }

    static QStringList titles(UiInstance* instance)
    {
        QStringList out;
        for (const VaultItem& item : vault(instance).items())
            out << item.title();
        return out;
    }

    // The text of the toast on screen, or empty.
    QString toastText() const
    {
        auto* queue = OverlayHost::of(window.get())->findChild<ToastQueue*>();
        ToastWidget* toast = queue ? queue->current() : nullptr;
        return toast ? toast->message() : QString();
    }
};

} // namespace pelmora::testing
