// The quick-access panel over a themed window on virtual time, with fake
// fill queue, codes, generator, site icons, biometrics and foreground app.
#pragma once

#include "vault_ui/quick_access/quick_access_dialog.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/auth/auth_state.h"
#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/autofill/autofill_bridge_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/quick_access/foreground_app.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/tools/tool_setup_service.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/tests/fake_services.h"
#include "app_core/services/common/core_failure.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "platform/channels/method_channel.h"
#include "platform/rx/rx.h"
#include "vault_ui/utils/link_opener.h"

#include "vault_ui/tests/generator/fake_generator.h"
#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

using FakeAuth = ::pelmora::testing::FakeAuth;

// Records what reaches the fill queue; can be told to fail as the core does.
class FakeAutofill final : public AutofillBridgeService {
public:
    // The browser is noted before the answer is produced, so a question that gets no origin still
    // shows up in `askedBrowsers`. Nothing is awaited here, so the task is already finished when
    // the call returns.
    QCoro::Task<std::optional<QString>> activeTabOrigin(QString browser) override
    {
        askedBrowsers.append(browser);
        std::optional<QString> answer = origin;
        co_return answer;
    }
    std::optional<QString> origin; // what the extension says the tab is
    QStringList askedBrowsers;
    // With `fail` set it throws before anything is noted, so `queued` holds accepted requests and
    // no refused ones. The throw happens inside a coroutine and therefore reaches the caller when
    // the task is awaited, not at the call itself.
    QCoro::Task<std::optional<QString>> enqueueAutofill(QString itemId, QString url) override
    {
        if (fail)
            throw CoreFailureError(CoreErrorKind::invalidInput, "queue full");
        queued.append(itemId + QLatin1Char(' ') + url.section(QLatin1Char(' '), 0, 0));
        co_return u"ticket"_s;
    }
    bool fail = false;
    QStringList queued;
};

using FakeTotp = ::pelmora::testing::FakeTotp;
using FakeBiometrics = ::pelmora::testing::FakeBiometrics;

// Site icons from a table; nothing leaves the machine.
class FakeFavicons final : public FaviconService {
public:
    // Notes the url and then answers from the same table as `peek`. A direct `peek` leaves no
    // trace in `asked`, so that list counts fetches alone.
    QCoro::Task<FaviconBytes> fetch(QString url) override
    {
        asked.append(url);
        co_return peek(url);
    }
    // The url must equal the table's key exactly, as nothing is normalised. A url that is not in
    // the table gives a default-built `FaviconBytes`.
    FaviconBytes peek(const QString& url) const override
    {
        const auto it = icons.constFind(url);
        return it == icons.constEnd() ? FaviconBytes() : FaviconBytes(*it);
    }
    QHash<QString, QByteArray> icons;
    QStringList asked;
};

// One notch of the wheel, downwards, over `target`.
inline void qaWheelDown(QWidget* target)
{
    const QPointF at = QRectF(target->rect()).center();
    // Qt counts wheel angles in eighths of a degree, so -120 is 15 degrees, the usual single
    // notch, towards the user. The pixel delta stays null, as with a plain mouse wheel.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // `sendEvent` delivers before it returns and does not take ownership, which is why the event
    // can live on the stack. `postEvent` would need one from the heap.
    QCoreApplication::sendEvent(target, &wheel);
}

// A 16 by 16 image of one flat colour, encoded in memory. With every pixel alike, a test can
// recognise the drawn icon by sampling a single point inside it.
inline QByteArray solidPng(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class QuickAccessDialogTest : public testing::HelperWindowTest {
protected:
    // The container gets the fixture's own fakes by shared pointer, so a test can change a fake or
    // read its records at any time, also while the panel is open. The overrides given as lambdas
    // read `setPinned` and `statuses` when the provider runs, not now. `statusReads` goes up on
    // each run of the browser status provider, which lets a test prove that the statuses were read
    // again.
    QuickAccessDialogTest()
        : usage(std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("prefs.ini")), clock)),
          container(clock, {rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                            rx::overrideWithValue(usageStatsServiceProvider, usage),
                            rx::overrideWithValue(autofillBridgeServiceProvider,
                                                  std::shared_ptr<AutofillBridgeService>(autofill)),
                            rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp)),
                            rx::overrideWithValue(passwordGeneratorServiceProvider,
                                                  std::shared_ptr<PasswordGeneratorService>(generator)),
                            rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(favicons)),
                            rx::overrideWith(qaSetPinnedProvider, [this](rx::Ref&) { return setPinned; }),
                            rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometrics)),
                            rx::overrideWith(foregroundAppServiceProvider,
                                             [this](rx::Ref&) {
                                                 return std::make_shared<ForegroundAppService>(endpoint, log::Logger());
                                             }),
                            rx::overrideWith(browserStatusesProvider,
                                             [this](rx::Ref&) -> QCoro::Task<std::vector<BrowserStatus>> {
                                                 ++statusReads;
                                                 std::vector<BrowserStatus> copy = statuses;
                                                 co_return copy;
                                             }),
                            rx::overrideWith(authServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<FakeAuth>(ref, FakeAuth::Options{.checkUnlock = true});
                            })})
    {
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        // The host names the app in front; without an answer set it names none.
        hub.setHostHandler(QString::fromLatin1(kForegroundAppChannel), [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
            captures.append(call.method);
            QVariant answer = captureAnswer;
            co_return answer;
        });
        container.set(isUnlockedProvider, true);
        // Links end up in `launched` instead of a real browser. `launcherAnswer` is read on each
        // call, so a test can make opening fail midway.
        installLinkLauncher(&window, [this](const QUrl& url) {
            launched.append(url.toString());
            return launcherAnswer;
        });
    }

    void TearDown() override
    {
        // The panel goes first and its posted work is drained before the base class tears down.
        // The container and the fakes are members, so they are still there for that late work.
        QuickAccessDialog::close(&window);
        settle();
        HelperWindowTest::TearDown();
    }

    void add(const QString& id, const QString& title, const QString& password, QStringList urls = {},
             qint64 ageMs = 0, std::optional<QString> totpSecret = {})
    {
        VaultItemFields v;
        v.totp = std::move(totpSecret);
        v.id = id;
        v.title = title;
        v.username = id + u"@example.com"_s;
        v.password = password;
        v.urls = std::move(urls);
        v.createdAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs() - ageMs);
        v.updatedAt = v.createdAt;
        container.notifier(vaultServiceProvider).create(VaultItem(v));
    }

    void open()
    {
        // The task of the shown panel is kept in `running`, as `show` returns while the panel is
        // still up. The assertion below needs the `settle()` in between, and when it fails it
        // leaves `open()` only, not the calling test.
        running = QuickAccessDialog::show(&window, container);
        settle();
        ASSERT_TRUE(QuickAccessDialog::isOpen(&window));
    }
    // Posted work of the virtual clock too (rebuilds, provider answers), without moving time.
    void settle()
    {
        // Window events can post work on the virtual clock, and that work can cause new window
        // events, so the two are drained in turn. The last call after the loop handles what the
        // third flush left behind. A chain longer than these rounds would need another `settle()`.
        for (int i = 0; i < 3; ++i) {
            HelperWindowTest::settle();
            clock.flush();
        }
        HelperWindowTest::settle();
    }
    // In a const method `window` is const, while `QuickAccessDialog::isOpen` takes a plain
    // pointer, hence the cast.
    bool isOpen() const { return QuickAccessDialog::isOpen(const_cast<QWidget*>(static_cast<const QWidget*>(&window))); }

    // Gives the inner line edit, since that is where key presses must go. It is null while no
    // search bar exists, and `press` and `type` do not check for that.
    QLineEdit* search() const
    {
        auto* bar = window.findChild<ZavixSearchBar*>(u"qaSearch"_s);
        return bar ? bar->lineEdit() : nullptr;
    }
    ZavixInput* passwordField() const { return window.findChild<ZavixInput*>(u"qaMasterPassword"_s); }

    void press(QWidget* target, Qt::Key key)
    {
        QTest::keyClick(target, key);
        settle();
    }
    void type(QWidget* target, const QString& text)
    {
        QTest::keyClicks(target, text);
        settle();
    }
    // An empty clipboard and one holding an empty text look the same here.
    QString clipboardText() const { return clipboard->text().value_or(QString()); }
    // Past the pause before the active item's full record is fetched.
    void loadDetail()
    {
        clock.advance(150);
        settle();
    }
    // Takes the first widget of that name that would be visible with the window shown. A hidden
    // one is passed over, so null means "not on display", and tests use this to prove that
    // something has gone. A bare `findChild` would still return the hidden widget.
    template <typename T>
    T* named(const char* name) const
    {
        for (T* w : window.findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(&window))
                return w;
        return nullptr;
    }
    void click(QWidget* w)
    {
        // A missing widget fails the test, but the assertion returns from `click` alone; the
        // caller goes on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    // The order of these members matters, because they are built from top to bottom and destroyed
    // in reverse. `dir` must exist before `usage` opens its file there, `hub` before `endpoint`,
    // and the fakes and `usage` before `container`, which takes them in its overrides.
    QTemporaryDir dir;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"qa"_s};
    // Left unset, this is an invalid variant, which stands for no app in front.
    QVariant captureAnswer;
    QStringList captures;
    std::vector<BrowserStatus> statuses;
    int statusReads = 0;
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<FakeAutofill> autofill = std::make_shared<FakeAutofill>();
    std::shared_ptr<FakeTotp> totp = std::make_shared<FakeTotp>();
    std::shared_ptr<FakeGenerator> generator = [] {
        auto g = std::make_shared<FakeGenerator>();
        g->immediate = GeneratedPassword{u"Gen-3rated-Pw!"_s, 4};
        return g;
    }();
    std::shared_ptr<FakeFavicons> favicons = std::make_shared<FakeFavicons>();
    SetPinned setPinned;
    QList<bool> pinCalls;
    QStringList launched;
    bool launcherAnswer = true;
    std::shared_ptr<UsageStatsService> usage;
    rx::Container container;
    // Declared last, so it is released before the container that the panel was opened with.
    QCoro::Task<void> running;
};

} // namespace pelmora::ui::testing
