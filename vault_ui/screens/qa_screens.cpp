#include "vault_ui/screens/registrations.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/sharing/item_share_service.h"
#include "app_core/services/tools/tool_setup_service.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_toast.h"
#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/quick_access_dialog.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/share/share_item_dialog.h"
#include "vault_ui/share/share_open_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QLineEdit>
#include <QWidget>

namespace pelmora::ui {

namespace {

const QSize kPanelSize(900, 620);
const QSize kDialogSize(640, 640);
// The host's quick-access panel window.
const QSize kQaScreensPanelWindow(780, 520);

// A fixed envelope and key, for the picture of a made share.
class QaScreensSampleShare final : public ItemShareService {
public:
    // Both arguments are ignored and nothing is awaited, so the dialog gets this same envelope and
    // key at once, whatever item it names.
    QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString, qint64) override
    {
        co_return ShareEnvelopeOutcome{
            QStringLiteral("QZSHARE1.eyJ2IjoxLCJleHAiOjE3NjY0MDQ4MDAsIm4iOiJkM0p2Ym1jdGJtOXVZMlUiLCJjIjoiWTJsd2FHVnlkR1Y0"
                           "ZEMxelpXRnNaV1F0WW5rdGRHaGxMV052Y21VdFptOXlMWE5sZG1WdUxXUmhlWE1pZlEifQ.7pQ2mX9vK4sL1nR8tY3wZ6"),
            QStringLiteral("QZS1-7KQ2M-X9VP4-SL1NR-8TY3W-Z6HB5")};
    }
    QCoro::Task<QString> openEnvelope(QString, QString) override { co_return QString(); }
    QCoro::Task<QString> importToVault(QString, QString) override { co_return QString(); }
};

// The container a sample dialog reads, owned by the sample's window.
class QaScreensShareScope : public QObject {
public:
    // Of the base container only the scheduler is used: apart from the share service, providers
    // read here resolve without the sample's overrides.
    QaScreensShareScope(rx::Container& base, QObject* owner)
        : QObject(owner),
          container(base.scheduler(),
                    {rx::overrideWithValue(itemShareServiceProvider,
                                           std::shared_ptr<ItemShareService>(std::make_shared<QaScreensSampleShare>()))})
    {
    }
    rx::Container container;
};

// Touch ID as a picture needs it: what the device offers, and the prompt's
// answer (none: the prompt stays up, so the card shows its unlocking state).
class QaScreensBiometric final : public BiometricService {
public:
    QaScreensBiometric(BiometricCapability capability, std::optional<BiometricUnlockResult> answer)
        : capability_(capability), answer_(answer)
    {
    }
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override { co_return capability_; }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override
    {
        // The stored answer is tested before any wait. For example, an answer of `failed` comes
        // back at once, while std::nullopt suspends here until release() and then gives
        // `canceled`.
        if (!answer_) {
            // The frame holds its own copy of the completer, which shares its state with prompt_,
            // so release() wakes it and the coroutine touches no member after that.
            async::Completer<void> wait = prompt_;
            co_await wait;
            co_return BiometricUnlockResult::canceled;
        }
        co_return *answer_;
    }
    QCoro::Task<bool> verify(QString) override { co_return false; }
    void release() { prompt_.complete(); }

private:
    BiometricCapability capability_;
    std::optional<BiometricUnlockResult> answer_;
    async::Completer<void> prompt_;
};

struct QaScreensFacts {
    std::vector<BrowserStatus> browsers;
    BiometricCapability biometric;
    std::optional<BiometricUnlockResult> answer;
};

// The panel stands on its own container, made with the picture's facts (the
// browsers on this machine, Touch ID) and gone with the window.
class QaScreensHolder : public QObject {
public:
    QaScreensHolder(rx::Container& base, const QaScreensFacts& facts, QWidget* window)
        : QObject(window),
          biometric_(std::make_shared<QaScreensBiometric>(facts.biometric, facts.answer)),
          container(base.scheduler(),
                    {rx::overrideWith(vaultServiceProvider,
                                      [](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                                          // Made through a factory because the vault needs the Ref
                                          // of the container that creates it. The panel's items
                                          // therefore go into a vault of its own, while the
                                          // favicon and one-time code services below are the
                                          // sample's own instances.
                                          return std::make_unique<MemoryVaultService>(ref);
                                      }),
                     rx::overrideWithValue(faviconServiceProvider, base.read(faviconServiceProvider)),
                     rx::overrideWithValue(totpServiceProvider, base.read(totpServiceProvider)),
                     rx::overrideWithValue(browserStatusesProvider, facts.browsers),
                     rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometric_))})
    {
    }
    // The holder joins the window's children before the panel's layer does, and Qt deletes
    // children in the order they were added. Without the explicit delete the container would go
    // first and leave the panel reading a dead one.
    ~QaScreensHolder() override
    {
        // The panel goes before the container it reads (when the window has
        // not taken it already).
        delete panel.data();
        // Comes after the panel is gone: a prompt still waiting now ends as canceled with no card
        // left to show it, while the container is still alive.
        biometric_->release();
    }

private:
    // Declared ahead of the container because members are initialised in declaration order and the
    // container's override list copies this pointer.
    std::shared_ptr<QaScreensBiometric> biometric_;

public:
    rx::Container container;
    // A QPointer turns null when the widget is destroyed elsewhere, so the delete in the
    // destructor then does nothing.
    QPointer<QWidget> panel;
};

void addSampleItems(rx::Container& container)
{
    // An empty string for user or url means the field is left unset, as for the Wi-Fi row.
    struct Row {
        const char* id;
        const char* title;
        const char* user;
        const char* url;
    };
    const Row rows[] = {
        {"gh", "GitHub", "ann@example.com", "https://github.com/login"},
        {"gist", "GitHub Gist", "ann", "https://gist.github.com"},
        {"bank", "Harbor Bank", "ann.lee", "https://online.harborbank.com"},
        {"mail", "Fastmail", "ann@fastmail.com", "https://www.fastmail.com"},
        {"aws", "AWS Console", "root", "https://console.aws.amazon.com"},
        {"wifi", "Home Wi-Fi", "", ""},
    };
    VaultService& vault = container.notifier(vaultServiceProvider);
    // Seconds before now, growing by an hour per row, so the table's order is also newest to
    // oldest: gh gets 0, gist 3600, and wifi, the sixth, 5 × 3600 = 18000.
    qint64 age = 0;
    for (const Row& r : rows) {
        VaultItemFields f;
        f.id = QString::fromLatin1(r.id);
        f.title = QString::fromLatin1(r.title);
        f.kind = QLatin1String(r.id) == QLatin1String("wifi") ? ItemKind::wifi : ItemKind::login;
        if (*r.user)
            f.username = QString::fromLatin1(r.user);
        f.password = QStringLiteral("correct-horse-battery");
        if (*r.url)
            f.urls = {QString::fromLatin1(r.url)};
        if (QLatin1String(r.id) == QLatin1String("gh")) {
            f.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
            f.notes = QStringLiteral("Recovery codes are in the safe. Org owner: ann.");
        }
        // Dates count back from the real clock, not the virtual one, so they stay recent whenever
        // the pictures are drawn.
        f.createdAt = QDateTime::currentDateTimeUtc().addSecs(-age);
        f.updatedAt = f.createdAt;
        age += 3600;
        vault.create(VaultItem(f));
    }
}

// Every browser here already has the extension's channel: no banner.
QaScreensFacts qaScreensSetUp()
{
    return {{{BrowserKind::chrome, true, true}, {BrowserKind::firefox, true, true}}, BiometricCapability{}, std::nullopt};
}

// Opens the panel on a container of its own; `front` is the app the host
// names (none: the panel asks, and the picture has nothing in front).
void openPanel(ScreenSample& s, bool unlocked, const QString& typed = {}, QaScreensFacts facts = qaScreensSetUp(),
               std::optional<ForegroundApp> front = ForegroundApp{QStringLiteral("firefox"), QStringLiteral("Firefox"), {}},
               std::optional<QString> tabHost = QStringLiteral("github.com"))
{
    auto* holder = new QaScreensHolder(s.container, facts, s.window);
    rx::Container& c = holder->container;
    c.set(isUnlockedProvider, unlocked);
    // A locked panel gets no items, and `front` and `tabHost` are not used for it. For an unlocked
    // one all three are in place before the panel is shown, so its first reading already has them.
    if (unlocked) {
        addSampleItems(c);
        c.set(qaFrontmostAppProvider, front);
        c.set(qaBrowserOriginProvider, tabHost);
    }
    runDetached(QuickAccessDialog::show(s.window, c), s.container.read(loggerProvider),
                QStringLiteral("sample panel failed: "));
    // The lookup follows at once, so it counts on show() having built the layer before its first
    // suspension. If it finds nothing, `panel` stays null and the holder deletes nothing.
    holder->panel = s.window->findChild<QWidget*>(QStringLiteral("pelmoraQuickAccessLayer"));
    QCoreApplication::processEvents();
    if (!typed.isEmpty()) {
        if (auto* bar = s.window->findChild<ZavixSearchBar*>(QStringLiteral("qaSearch")))
            bar->lineEdit()->insert(typed);
    }
    // Past the pause before the active item's full record is read.
    if (auto* clock = dynamic_cast<platform::VirtualScheduler*>(&s.container.scheduler()))
        clock->advance(200);
    QCoreApplication::processEvents();
}

// Google Chrome and Firefox here without the extension's channel; the Files
// app in front.
void qaScreensOpenWithBanner(ScreenSample& s)
{
    QaScreensFacts facts = qaScreensSetUp();
    // The two flags are whether the browser is here and whether it has the channel, so {safari,
    // false, false} is an absent browser and {chrome, true, false} one that lacks the channel.
    facts.browsers = {{BrowserKind::chrome, true, false}, {BrowserKind::safari, false, false},
                      {BrowserKind::firefox, true, false}};
    // The last std::nullopt is needed: leaving it out would bring in the default tab host,
    // github.com, with no browser in front.
    openPanel(s, true, {}, facts, ForegroundApp{QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files"), {}},
              std::nullopt);
}

void qaScreensOpenLocked(ScreenSample& s, BiometricCapability capability, std::optional<BiometricUnlockResult> answer)
{
    QaScreensFacts facts = qaScreensSetUp();
    facts.biometric = capability;
    facts.answer = answer;
    openPanel(s, false, {}, facts);
}

} // namespace

void registerQuickAccessScreens(ScreenCatalog& catalog)
{
    const QString panel = QStringLiteral("quick-access");
    catalog.add({panel, QStringLiteral("suggestions"), kPanelSize, [](ScreenSample& s) { openPanel(s, true); }});
    catalog.add({panel, QStringLiteral("search"), kPanelSize,
                 [](ScreenSample& s) { openPanel(s, true, QStringLiteral("bank")); }});
    catalog.add({panel, QStringLiteral("no-match"), kPanelSize,
                 [](ScreenSample& s) { openPanel(s, true, QStringLiteral("zebra")); }});
    catalog.add({panel, QStringLiteral("commands"), kPanelSize,
                 [](ScreenSample& s) { openPanel(s, true, QStringLiteral("/")); }});
    catalog.add({panel, QStringLiteral("locked"), kPanelSize, [](ScreenSample& s) { openPanel(s, false); }});
    catalog.add({panel, QStringLiteral("extension-banner"), kPanelSize, [](ScreenSample& s) { qaScreensOpenWithBanner(s); }});
    catalog.add({panel, QStringLiteral("extension-guide"), kPanelSize, [](ScreenSample& s) {
                     qaScreensOpenWithBanner(s);
                     // openPanel has already run the events, so the button can be looked up at
                     // once. If the banner is not there the press is skipped, and the picture is
                     // that of the panel alone.
                     if (auto* guide = s.window->findChild<ZavixButton*>(QStringLiteral("qaSetupGuide")))
                         guide->accessiblePress();
                 }});
    // Touch ID: the prompt up (unlocking), not enabled for this vault, and
    // the two answers that leave a message.
    catalog.add({panel, QStringLiteral("locked-touch-id-unlocking"), kPanelSize,
                 [](ScreenSample& s) { qaScreensOpenLocked(s, {true, true, true}, std::nullopt); }});
    catalog.add({panel, QStringLiteral("locked-touch-id-off"), kPanelSize,
                 [](ScreenSample& s) { qaScreensOpenLocked(s, {true, true, false}, std::nullopt); }});
    catalog.add({panel, QStringLiteral("locked-touch-id-failed"), kPanelSize,
                 [](ScreenSample& s) { qaScreensOpenLocked(s, {true, true, true}, BiometricUnlockResult::failed); }});
    catalog.add({panel, QStringLiteral("locked-touch-id-reset"), kPanelSize,
                 [](ScreenSample& s) { qaScreensOpenLocked(s, {true, true, true}, BiometricUnlockResult::invalidated); }});

    const QString share = QStringLiteral("share");
    // The share states use the sample container, so addSampleItems plays no part in them; the id
    // and the title are handed over directly.
    catalog.add({share, QStringLiteral("item"), kDialogSize, [](ScreenSample& s) {
                     runDetached(ShareItemDialog::show(s.window, s.container, QStringLiteral("gh"), QStringLiteral("GitHub")),
                                 s.container.read(loggerProvider), QStringLiteral("sample share failed: "));
                 }});
    catalog.add({share, QStringLiteral("item-error"), kDialogSize, [](ScreenSample& s) {
                     runDetached(ShareItemDialog::show(s.window, s.container, QStringLiteral("gh"), QStringLiteral("GitHub")),
                                 s.container.read(loggerProvider), QStringLiteral("sample share failed: "));
                     // The dialog's events run first, so the button is ready to press. The error
                     // comes from the sample container's own share service; nothing here sets it.
                     QCoreApplication::processEvents();
                     if (auto* b = s.window->findChild<ZavixButton*>(QStringLiteral("shareGenerate")))
                         b->accessiblePress();
                 }});
    // Made and saved in the panel window: the card keeps clear of the toast.
    catalog.add({share, QStringLiteral("item-saved-panel"), kQaScreensPanelWindow, [](ScreenSample& s) {
                     // The fixed share service takes the place of the sample one, so the press
                     // below gets the same envelope each time.
                     auto* scope = new QaScreensShareScope(s.container, s.window);
                     runDetached(ShareItemDialog::show(s.window, scope->container, QStringLiteral("gh"),
                                                       QStringLiteral("GitHub")),
                                 s.container.read(loggerProvider), QStringLiteral("sample share failed: "));
                     QCoreApplication::processEvents();
                     if (auto* b = s.window->findChild<ZavixButton*>(QStringLiteral("shareGenerate")))
                         b->accessiblePress();
                     // The made share has to be on the card before the toast comes, since the
                     // picture shows how the two sit together.
                     QCoreApplication::processEvents();
                     // No file is written: the toast is shown by hand, in the window's language,
                     // with the path put in for %1.
                     ToastManager::show(s.window, pick(s.window, QStringLiteral("Saved to %1"), QStringLiteral("已保存到 %1"))
                                                      .arg(QStringLiteral("/home/ann/Documents/GitHub-1765800000000.qzshare")));
                 }});
    catalog.add({share, QStringLiteral("open"), kDialogSize, [](ScreenSample& s) {
                     runDetached(ShareOpenDialog::show(s.window, s.container), s.container.read(loggerProvider),
                                 QStringLiteral("sample open failed: "));
                 }});
    catalog.add({share, QStringLiteral("open-error"), kDialogSize, [](ScreenSample& s) {
                     runDetached(ShareOpenDialog::show(s.window, s.container), s.container.read(loggerProvider),
                                 QStringLiteral("sample open failed: "));
                     QCoreApplication::processEvents();
                     if (auto* b = s.window->findChild<ZavixButton*>(QStringLiteral("shareDecrypt")))
                         b->accessiblePress();
                 }});
}

} // namespace pelmora::ui
