// The item detail states of the screen renderer: the panel on its own, over
// a container of its own whose services answer codes, conflicts and passkeys.
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/vault/detail/item_detail_panel.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/common/core_failure.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"

#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <map>

namespace pelmora::ui {

namespace {

// Gives the same code for any secret, so the picture depends neither on the time nor on the secret
// stored in the item.
class SampleTotp final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString) override { co_return TotpResult{QStringLiteral("284913"), 18, 30, 6}; }
};

// One flag answers for all three capability values. Even when it is on, verify answers false and
// an unlock comes back canceled, so a passkey behind the gate stays locked in the picture.
class SampleBiometrics final : public BiometricService {
public:
    explicit SampleBiometrics(bool on) : on_(on) {}
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override
    {
        const BiometricCapability cap{on_, on_, on_};
        co_return cap;
    }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::canceled; }
    QCoro::Task<bool> verify(QString) override { co_return false; }

private:
    bool on_;
};

// The memory vault with one parked version of the "conflict" item.
class SampleVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    QCoro::Task<std::vector<qint64>> listConflicts(QString id) override
    {
        std::vector<qint64> versions;
        // sampleItem uses the state name as the item's id, so this matches only the item of the
        // conflict state, which reports the single version 7.
        if (id == QLatin1String("conflict"))
            versions.push_back(7);
        co_return versions;
    }
    // Derives the parked version from the item now in the vault, so the two differ in username,
    // password and notes and agree in everything else. The version number is ignored, and an id
    // the vault does not know gives no value.
    QCoro::Task<std::optional<VaultItem>> getConflictDetail(QString id, qint64) override
    {
        std::optional<VaultItem> item;
        if (const std::optional<VaultItem> current = get(id)) {
            // A copy of the fields, so the edits below leave the stored item as it is.
            VaultItemFields f = current->fields();
            f.username = QStringLiteral("mei.lin@work.example");
            f.password = QStringLiteral("older-password-from-laptop");
            f.notes = QStringLiteral("Changed on the laptop on Monday");
            item = VaultItem(std::move(f));
        }
        co_return item;
    }
};

// Keeps a clock and the container that runs on it together. The scheduler must stay declared
// first: members are built in that order and destroyed in reverse, so the container never outlives
// the clock it was given.
struct DetailSample {
    platform::VirtualScheduler scheduler;
    rx::Container container;
    DetailSample(qint64 now, bool biometricGate)
        : scheduler(now),
          container(scheduler,
                    {rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(std::make_shared<SampleTotp>())),
                     rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(
                                                                         std::make_shared<SampleBiometrics>(biometricGate))),
                     rx::overrideWith(vaultServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                         // Made by a factory because the vault needs the Ref of the container it
                         // belongs to.
                         return std::make_unique<SampleVault>(ref);
                     })})
    {
    }
};

// Counts back in milliseconds, 3,600,000 to the hour. The 64-bit type matters: 24 * 200 hours is
// 17,280,000,000 ms, more than a 32-bit integer can hold.
QDateTime ago(qint64 now, qint64 hours)
{
    return QDateTime::fromMSecsSinceEpoch(now - hours * 3'600'000, Qt::UTC);
}

// Makes the item for a state, whose name also becomes the id. A name without a branch of its own
// falls through to the login at the end, titled Slack for "conflict" and GitHub for the rest.
VaultItem sampleItem(const QString& state, qint64 now)
{
    VaultItemFields f;
    f.id = state;
    // Dates are set relative to now, so an age such as 30 hours reads the same whenever the
    // picture is drawn.
    f.createdAt = ago(now, 24 * 200);
    f.updatedAt = ago(now, 30);
    f.lastUsedAt = ago(now, 2);
    f.vaultId = QStringLiteral("personal");
    if (state == QLatin1String("card")) {
        f.kind = ItemKind::creditCard;
        f.title = QStringLiteral("Visa Platinum");
        f.subtitle = QStringLiteral("•••• 4242");
        f.extra = {{QStringLiteral("cardholder"), QStringLiteral("Mei Lin")},
                   {QStringLiteral("number"), QStringLiteral("4242424242424242")},
                   {QStringLiteral("expiry_month"), QStringLiteral("08")},
                   {QStringLiteral("expiry_year"), QStringLiteral("2029")},
                   {QStringLiteral("cvv"), QStringLiteral("123")},
                   {QStringLiteral("brand"), QStringLiteral("Visa")},
                   {QStringLiteral("issuer"), QStringLiteral("China Merchants Bank")},
                   {QStringLiteral("pin"), QStringLiteral("8642")}};
        // Undoes the value set for all states above, so the card appears as an item with no last
        // use.
        f.lastUsedAt.reset();
    } else if (state == QLatin1String("passkey") || state == QLatin1String("passkey-locked")) {
        // The passkey is a custom item; its tag and the passkey_ entries in extra are what mark
        // it. The locked state uses the same content and differs in its id and in the biometric
        // flag that addDetail sets.
        f.kind = ItemKind::customItem;
        f.title = QStringLiteral("Google passkey");
        f.subtitle = QStringLiteral("mei.lin@gmail.com");
        f.tags = {QStringLiteral("passkey")};
        f.extra = {{QStringLiteral("passkey_rp_id"), QStringLiteral("google.com")},
                   {QStringLiteral("passkey_algorithm"), QStringLiteral("-7")},
                   {QStringLiteral("passkey_credential_id"), QStringLiteral("AbV3x9QkL2mN8pR4sT6uW1yZ")},
                   {QStringLiteral("passkey_user_handle"), QStringLiteral("dXNlci0wMDEyMzQ1Njc4OQ")},
                   {QStringLiteral("passkey_private_key"), QStringLiteral("never-shown")}};
    } else if (state == QLatin1String("one-time-code")) {
        f.kind = ItemKind::server;
        f.title = QStringLiteral("Build server");
        f.username = QStringLiteral("ci");
        f.password = QStringLiteral("ci-deploy");
        f.extra = {{QStringLiteral("host"), QStringLiteral("ci.internal")}, {QStringLiteral("port"), QStringLiteral("22")}};
        // The code comes from a custom field here while f.totp stays empty, so this state covers
        // one-time codes outside a login.
        f.customFields = {{QStringLiteral("Admin 2FA"), CustomFieldType::otp, QStringLiteral("JBFHX9CSUMMI2IFV"), 1},
                          {QStringLiteral("Console"), CustomFieldType::url, QStringLiteral("https://ci.internal/admin"), 2}};
    } else {
        f.kind = ItemKind::login;
        f.title = state == QLatin1String("conflict") ? QStringLiteral("Slack") : QStringLiteral("GitHub");
        f.subtitle = QStringLiteral("mei.lin@example.com");
        f.username = QStringLiteral("mei.lin@example.com");
        f.password = QStringLiteral("t7#Qe!pV2mz9Lw");
        f.totp = QStringLiteral("otpauth://totp/GitHub:mei.lin?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
        f.urls = {QStringLiteral("https://github.com/login")};
        f.host = QStringLiteral("github.com");
        f.favorite = true;
        f.tags = {QStringLiteral("work"), QStringLiteral("ai-readable"), QStringLiteral("dev")};
        // Mixes a heading, bold text, code and a list with a javascript link and a remote image,
        // so the picture shows what the panel makes of each.
        f.notes = QStringLiteral("## Recovery\nCodes are in the **safe**; see [the guide](https://docs.github.com/en/authentication) "
                                 "or [this](javascript:alert(1)).\n\n- Org: `pelmora-dev`\n- ![team photo](https://example.com/t.png)");
    }
    return VaultItem(std::move(f));
}

// Registers one state at one size. A width under 1000 adds "-narrow" to the name, so at 1280 and
// 700 "login" becomes "login" and "login-narrow" and the two entries stay apart.
void addDetail(ScreenCatalog& catalog, const char* state, QSize size, DetailReadState read = DetailReadState::read)
{
    const QString name = QString::fromLatin1(state);
    catalog.add(ScreenState{
        QStringLiteral("detail"), name + (size.width() < 1000 ? QStringLiteral("-narrow") : QString()), size,
        [name, read](ScreenSample& sample) {
            // The private clock starts at the sample's time, so the item's dates and the time the
            // panel sees agree.
            const qint64 now = sample.container.scheduler().nowMs();
            auto* own = new DetailSample(now, name == QLatin1String("passkey-locked"));
            // Gone with the window, after its widgets.
            QObject::connect(sample.window, &QObject::destroyed, [own] { delete own; });
            // Both states show the login item and differ in the read state alone. sampleItem would
            // build the same content for their names, but under another id.
            QString key = name;
            if (key == QLatin1String("loading") || key == QLatin1String("read-error"))
                key = QStringLiteral("login");
            const VaultItem item = sampleItem(key, now);
            // Must come before the panel is built, which takes its item from the vault's list.
            own->container.notifier(vaultServiceProvider).create(item);
            ItemDetailPanelOptions options;
            options.readState = read;
            options.onEdit = [] {};
            // Only a failed read needs an error text; in the other states it keeps its default.
            if (read == DetailReadState::failed)
                options.readError = friendlyError(
                    std::make_exception_ptr(CoreFailureError(CoreErrorKind::io, "disk I/O error")),
                    pick(sample.window, QStringLiteral("Open"), QStringLiteral("打开")), sample.window);
            // Read back from the vault, so the panel gets the item as it is stored there. Taking
            // the first element relies on the create call above, as an empty list has none.
            auto* panel = new ItemDetailPanel(own->container, *own->container.read(vaultServiceProvider).items().begin(),
                                              options, sample.window);
            // There is no layout here: the panel takes the window's size once and does not follow
            // a later resize.
            panel->setGeometry(sample.window->rect());
            panel->show();
            // Nothing else in this builder runs the private clock. Several rounds are made because
            // work done in one flush can queue more for the next, as when an answer leads the
            // panel to ask again; a longer chain would need a higher count.
            for (int i = 0; i < 4; ++i)
                own->scheduler.flush();
            if (name == QLatin1String("conflict")) {
                // The conflict section sits at the end: show it once laid out.
                QTimer::singleShot(0, panel, [panel] {
                    // Runs from the event loop, when the scroll range can reflect the finished
                    // layout; read at once, the maximum could still be too small. With panel as
                    // the context object, the call is dropped if the panel is destroyed first.
                    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
                    bar->setValue(bar->maximum());
                });
            }
        }});
}

} // namespace

// Eight states at two sizes make sixteen entries. The names also act as keys in sampleItem,
// SampleVault and addDetail, so renaming one here alone would quietly turn it into the plain
// login.
void registerDetailScreens(ScreenCatalog& catalog)
{
    for (const QSize size : {QSize(1280, 800), QSize(700, 800)}) {
        addDetail(catalog, "login", size);
        addDetail(catalog, "card", size);
        addDetail(catalog, "passkey", size);
        addDetail(catalog, "passkey-locked", size);
        addDetail(catalog, "one-time-code", size);
        addDetail(catalog, "conflict", size);
        addDetail(catalog, "loading", size, DetailReadState::loading);
        addDetail(catalog, "read-error", size, DetailReadState::failed);
    }
}

} // namespace pelmora::ui
