// A themed phone-sized window over the in-memory vault on virtual time, with
// a code service whose codes follow the virtual clock.
#pragma once

#include "app_core/tests/fake_services.h"
#include "app_core/models/vault_item.h"
#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "platform/testing/wait.h"
#include "vault_ui/mobile/mobile_layouts.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

// A fixed local time that serves both as the start of the virtual clock and as the base for item
// dates, so ages do not depend on the day of the run.
inline QDateTime phoneNow()
{
    return QDateTime(QDate(2026, 3, 15), QTime(9, 30));
}

// Codes that name the secret and the 30-second window the clock is in; a
// secret "bad" is refused.
class ClockTotpService final : public TotpService {
public:
    // Keeps only a reference, so the scheduler has to outlive the service.
    explicit ClockTotpService(platform::Scheduler& clock) : clock_(clock) {}
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        // Counted before the secret is looked at, so refused requests count too and a test can see
        // retries.
        ++calls;
        // This is a coroutine, so the exception is stored in the task and reaches the caller when
        // it awaits the result.
        if (secret == QLatin1String("bad"))
            throw std::runtime_error("rejected secret");
        const qint64 seconds = clock_.nowMs() / 1000;
        // The digits come from the clock alone. At 95 seconds, 95 / 30 gives window 3 and the code
        // "000003", and 95 % 30 = 5 leaves 25 seconds. The modulo keeps the number within six
        // digits.
        const QString code = u"%1"_s.arg((seconds / 30) % 1000000, 6, 10, QLatin1Char('0'));
        co_return TotpResult{code, int(30 - seconds % 30), 30, 6};
    }
    int calls = 0;

private:
    platform::Scheduler& clock_;
};

using ScriptedWatchtower = ::pelmora::testing::ScriptedWatchtower;

// Site icons from a table, answered at once; every look-up is recorded.
// Nothing reaches the network.
class PhoneSiteIcons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString url) override
    {
        // Recorded before the table is read, so look-ups that find nothing are listed as well, and
        // repeated ones appear repeatedly.
        asked << url;
        const auto it = icons.constFind(url);
        FaviconBytes bytes = it == icons.constEnd() ? std::nullopt : FaviconBytes(*it);
        co_return bytes;
    }
    // Answers from memory without recording anything in `asked`. An address in `notInMemory`
    // misses here even when `icons` has it, while fetch() still finds it.
    FaviconBytes peek(const QString& url) const override
    {
        if (notInMemory.contains(url))
            return std::nullopt;
        const auto it = icons.constFind(url);
        return it == icons.constEnd() ? std::nullopt : FaviconBytes(*it);
    }
    // A small PNG to answer with.
    static QByteArray png()
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    QHash<QString, QByteArray> icons;
    // Icons only a fetch finds (not yet in the memory cache).
    QSet<QString> notInMemory;
    QStringList asked;
};

// An item with the given fields, updated `age` minutes before phoneNow.
inline VaultItem phoneItem(QString id, QString title, ItemKind kind, int age,
                           const std::function<void(VaultItemFields&)>& tweak = {})
{
    // The tweak runs last and can therefore replace any default, including the dates. An age of 50
    // gives an update time of 08:40 on the fixed day, and a smaller age means a newer item.
    VaultItemFields f;
    f.id = std::move(id);
    f.kind = kind;
    f.title = std::move(title);
    f.createdAt = phoneNow().addDays(-3);
    f.updatedAt = phoneNow().addSecs(-60 * age);
    f.vaultId = u"default"_s;
    if (tweak)
        tweak(f);
    return VaultItem(std::move(f));
}

// Base of the phone tests. It joins the fake services, the container, the theme and a 390 by 844
// window, and leaves the choice of page and items to the test.
class PhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installMobileLayouts();
        // The fakes are handed over at construction, so they are in place before a page or the
        // vault first asks for a service.
        container = std::make_unique<rx::Container>(
            clock, std::vector<rx::Override>{
                       rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp)),
                       rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                       rx::overrideWithValue(watchtowerServiceProvider,
                                             std::shared_ptr<WatchtowerService>(watchtower)),
                       rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(siteIcons)),
                   });
        container->set(isUnlockedProvider, true);
        theme.install(&window);
        window.resize(390, 844);
        window.setLocale(QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        host = OverlayHost::of(&window);
        // Overlays run on the same virtual clock as the services, and with animations off a test
        // need not advance time for a transition.
        host->setScheduler(&clock);
        host->setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // Pages were built with a reference to the container, so they are deleted while it still
        // exists. The loop walks a list of pointers made beforehand, so deleting children does not
        // disturb it.
        for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        settle();
        container.reset();
    }

    VaultService& vault() { return container->notifier(vaultServiceProvider); }
    void seed(std::initializer_list<VaultItem> items)
    {
        for (const VaultItem& item : items)
            vault().create(item);
        settle();
    }
    // Brings the window to rest. Deferred deletes are sent explicitly because plain event
    // processing outside a running event loop can leave them queued, and the second drain handles
    // events those deletions raise.
    void settle()
    {
        clock.flush();
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pelmora::testing::drainEvents();
    }
    // Shows a page filling the window.
    template<typename W>
    W* place(W* page)
    {
        // The window becomes the owner, so a page the test does not delete goes in TearDown(). The
        // size is taken once here, so a test that needs another window size sets it before placing
        // the page.
        page->setParent(&window);
        page->setGeometry(window.rect());
        page->show();
        settle();
        return page;
    }
    static void tap(QWidget* w)
    {
        // The assertion leaves only this helper. After a null widget the test is marked as failed
        // but its next lines still run.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QString toastText() const
    {
        auto* queue = host->findChild<ToastQueue*>();
        ToastWidget* t = queue ? queue->current() : nullptr;
        // A toast that is already leaving counts as none, so the result is empty both then and
        // when no queue exists.
        return t && !t->isExiting() ? t->message() : QString();
    }

    // Declared first because the code service takes a reference to it during construction. Members
    // are destroyed in reverse order, so the clock also goes last.
    platform::VirtualScheduler clock{phoneNow().toMSecsSinceEpoch()};
    std::shared_ptr<ClockTotpService> totp = std::make_shared<ClockTotpService>(clock);
    std::shared_ptr<ScriptedWatchtower> watchtower = std::make_shared<ScriptedWatchtower>();
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<PhoneSiteIcons> siteIcons = std::make_shared<PhoneSiteIcons>();
    std::unique_ptr<rx::Container> container;
    Theme theme{ZavixBrightness::light};
    QWidget window;
    OverlayHost* host = nullptr;
};

} // namespace pelmora::ui::testing
