/*
 * Registers the onboarding and unlock states with the screen catalog, each as a screen name, a
 * state name, a size and a builder that runs against a ScreenSample. All builders but the intro
 * slides go through mount, which gives the page a container of its own whose vault-info,
 * generator, auth and biometric providers share one SampleAccount. A state is reached by shaping
 * that account first, then mounting the page and driving it through its inputs and methods. The
 * intro slides use the sample's own container and are frozen at a fixed point of their animation.
 */
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/enable_autofill_page.h"
#include "vault_ui/auth/enable_biometric_page.h"
#include "vault_ui/auth/recovery_reset_dialog.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/auth/bootstrap_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/screens/auth_samples.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"

#include "app_core/services/common/service_providers.h"
#include "design_system/components/zavix_input.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

const QSize kSize(720, 760);

// Owns a container of scripted services and deletes its page before it.
class SampleHolder : public QObject {
public:
    // Takes the sample's scheduler rather than making one, so the clock that advance() moves is
    // also the clock this container was given.
    SampleHolder(platform::Scheduler& scheduler, std::shared_ptr<SampleAccount> account, QObject* parent)
        : QObject(parent), account(std::move(account))
    {
        // The parameter hides the member and has already been moved from, so the pointer must be
        // read through this->; a plain account here would be null and the services would be built
        // on nothing.
        std::shared_ptr<SampleAccount> a = this->account;
        container = std::make_unique<rx::Container>(
            scheduler,
            std::vector<rx::Override>{
                rx::overrideWithValue(vaultInfoServiceProvider,
                                      std::shared_ptr<VaultInfoService>(std::make_shared<SampleVaultInfoService>(a))),
                rx::overrideWithValue(passwordGeneratorServiceProvider, std::shared_ptr<PasswordGeneratorService>(
                                                                            std::make_shared<SamplePasswordGenerator>(a))),
                rx::overrideWith(authServiceProvider,
                                 [a](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                     // Made by a factory, not passed as a value like the other
                                     // three, because the service needs the Ref of the container
                                     // it lives in. The captured pointer keeps the account alive
                                     // until then.
                                     return std::make_unique<SampleAuthService>(ref, a);
                                 }),
                rx::overrideWithValue(biometricServiceProvider,
                                      std::shared_ptr<BiometricService>(std::make_shared<SampleBiometricService>(a))),
            });
    }
    // The destructor body runs before the members are destroyed, so the page goes while its
    // container still exists. The page is also a child of the window: if the window deletes it
    // first, the QPointer reads null and this delete does nothing; if the holder goes first, the
    // page leaves the window's children and is not deleted twice.
    ~SampleHolder() override { delete page; }

    std::shared_ptr<SampleAccount> account;
    std::unique_ptr<rx::Container> container;
    // Null until mount sets it, since the page can only be built once the container exists.
    QPointer<QWidget> page;
};

// Builds a Page over a fresh container, lets it fill the window and returns it so the builder can
// drive it further. The default argument is evaluated at each call, so call counts and gates do
// not carry over from one state to the next. Page must be constructible from a container, a
// QString and a parent widget.
template<class Page>
Page* mount(ScreenSample& s, std::shared_ptr<SampleAccount> account = std::make_shared<SampleAccount>())
{
    // Parented to the window, so the container lives as long as the window and the builder has
    // nothing to keep.
    auto* holder = new SampleHolder(s.container.scheduler(), std::move(account), s.window);
    auto* page = new Page(*holder->container, QString(), s.window);
    holder->page = page;
    // A widget takes only one top-level layout, so mount can serve a window once.
    auto* layout = new QVBoxLayout(s.window);
    layout->setContentsMargins(kNoMargins);
    layout->addWidget(page);
    return page;
}

// Moves the clock on when the sample runs on a virtual one. With another kind of scheduler the
// cast gives null and the call does nothing, so the picture then shows the page without the wait.
void advance(ScreenSample& s, qint64 ms)
{
    if (auto* clock = dynamic_cast<platform::VirtualScheduler*>(&s.container.scheduler()))
        clock->advance(ms);
}

// Sets all three fields; leaving out the hint writes an empty one over whatever was there.
void fillCreate(CreateMasterPasswordPage* page, const QString& pw, const QString& confirm, const QString& hint = {})
{
    page->passwordInput()->setText(pw);
    page->confirmInput()->setText(confirm);
    page->hintInput()->setText(hint);
}

// As typed: the field's change callback sees the text (setText would not).
void typeInto(ZavixInput* input, const QString& text)
{
    // Inserts at the cursor, replacing a selection if there is one, so other text already in the
    // field is kept rather than overwritten.
    input->lineEdit()->insert(text);
}

// Makes the given number of failed attempts in a row. With times at 2 the page tries "wrong horse
// 0" and then "wrong horse 1", neither of which is the sample account's password.
void failUnlock(UnlockPage* page, int times)
{
    for (int i = 0; i < times; ++i) {
        // Filled again for each attempt, so the loop does not depend on what the page leaves in
        // the field after a failure.
        page->passwordInput()->setText(QStringLiteral("wrong horse %1").arg(i));
        page->unlock();
    }
}

} // namespace

// A builder may run after this function has returned, so the lambdas capture what they need by
// value; a reference to a local here would dangle.
void registerAuthScreens(ScreenCatalog& catalog)
{
    // Each slide at a fixed frame: entered, mid-loop.
    const qreal frames[kIntroSlideCount] = {0.8, 0.6, 0.8, 0.3};
    // The table is indexed by slide, so slide 0 is held at 0.8 and slide 3 at 0.3. If
    // kIntroSlideCount grew, the table would still compile and the added slides would silently get
    // 0.
    for (int slide = 0; slide < kIntroSlideCount; ++slide) {
        const qreal loop = frames[slide];
        catalog.add({QStringLiteral("intro"), QStringLiteral("slide-%1").arg(slide), kSize, [slide, loop](ScreenSample& s) {
                         // Laid out by hand because mount also passes a QString, which this
                         // constructor call does not take.
                         auto* page = new IntroPage(s.container, s.window);
                         auto* layout = new QVBoxLayout(s.window);
                         layout->setContentsMargins(kNoMargins);
                         layout->addWidget(page);
                         page->goToSlide(slide);
                         // Each hero is frozen, not just the one in view, with the same loop
                         // position. For slide 2 that gives hero 2 the values 1.0 and 0.8 and the
                         // other three 0.0 and 0.8.
                         for (int i = 0; i < kIntroSlideCount; ++i)
                             page->hero(i)->freezeAt(i == slide ? 1.0 : 0.0, loop);
                     }});
    }

    catalog.add({QStringLiteral("welcome"), QStringLiteral("default"), kSize,
                 [](ScreenSample& s) { mount<WelcomePage>(s); }});

    const QString create = QStringLiteral("create");
    catalog.add({create, QStringLiteral("empty"), kSize, [](ScreenSample& s) { mount<CreateMasterPasswordPage>(s); }});
    catalog.add({create, QStringLiteral("rated"), kSize, [](ScreenSample& s) {
                     auto* page = mount<CreateMasterPasswordPage>(s);
                     fillCreate(page, QStringLiteral("maple-orbit-lantern-42"), QString());
                     // Lets 300 ms pass after the text is set, so the picture is taken from what
                     // the page shows by then. The confirmation stays empty and next() is not
                     // called.
                     advance(s, 300);
                 }});
    catalog.add({create, QStringLiteral("too-short"), kSize, [](ScreenSample& s) {
                     auto* page = mount<CreateMasterPasswordPage>(s);
                     // Both fields hold the same eight characters, so a mismatch cannot be what
                     // the page complains about.
                     fillCreate(page, QStringLiteral("short-pw"), QStringLiteral("short-pw"));
                     page->next();
                 }});
    catalog.add({create, QStringLiteral("too-weak"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // Without a rate function the score goes by length, which a long run of one
                     // letter could satisfy. This one answers 1 for any text, so strength is what
                     // fails while the two fields match.
                     account->rate = [](const QString&) { return 1; };
                     auto* page = mount<CreateMasterPasswordPage>(s, account);
                     fillCreate(page, QStringLiteral("aaaaaaaaaaaa"), QStringLiteral("aaaaaaaaaaaa"));
                     page->next();
                 }});
    catalog.add({create, QStringLiteral("mismatch"), kSize, [](ScreenSample& s) {
                     auto* page = mount<CreateMasterPasswordPage>(s);
                     // The confirmation is the password without its last three characters, so the
                     // two look alike but are not equal.
                     fillCreate(page, QStringLiteral("maple-orbit-lantern-42"), QStringLiteral("maple-orbit-lantern"));
                     page->next();
                 }});
    catalog.add({create, QStringLiteral("hint-contains-password"), kSize, [](ScreenSample& s) {
                     auto* page = mount<CreateMasterPasswordPage>(s);
                     // The hint is the password in capitals with an exclamation mark added, so it
                     // is caught only by a check that ignores case and looks for the password
                     // inside the hint. The two passwords match, which keeps the mismatch message
                     // out of the way.
                     fillCreate(page, QStringLiteral("maple-orbit-lantern-42"),
                                QStringLiteral("maple-orbit-lantern-42"), QStringLiteral("MAPLE-ORBIT-LANTERN-42!"));
                     page->next();
                 }});
    catalog.add({create, QStringLiteral("confirm"), kSize, [](ScreenSample& s) {
                     auto* page = mount<CreateMasterPasswordPage>(s);
                     // Matching fields and no hint, so next() meets none of the refusals provoked
                     // by the states above.
                     fillCreate(page, QStringLiteral("maple-orbit-lantern-42"),
                                QStringLiteral("maple-orbit-lantern-42"));
                     page->next();
                 }});

    const QString kit = QStringLiteral("kit");
    catalog.add({kit, QStringLiteral("loaded"), kSize, [](ScreenSample& s) { mount<SaveEmergencyKitPage>(s); }});
    catalog.add({kit, QStringLiteral("key-failed"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // Set before mounting, together with the missing fingerprint, so the page
                     // finds neither value the first time it asks.
                     account->keyFails = true;
                     account->fingerprint.reset();
                     mount<SaveEmergencyKitPage>(s, account);
                 }});

    const QString biometric = QStringLiteral("biometric");
    catalog.add({biometric, QStringLiteral("default"), kSize,
                 [](ScreenSample& s) { mount<EnableBiometricPage>(s); }});
    // What this host answers: no biometrics, so nothing is enrolled.
    catalog.add({biometric, QStringLiteral("not-enrolled"), kSize,
                 [](ScreenSample& s) { mount<EnableBiometricPage>(s)->enable(); }});
    catalog.add({biometric, QStringLiteral("enabling"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // The default capability is empty and ends in the not-enrolled state; this
                     // one reports enough for enable() to go on to the service.
                     account->biometric = {true, true, false};
                     // Closed before enable() is called, so the service call waits at the gate and
                     // the page stays in its in-flight state. Nothing in this builder opens it
                     // again.
                     account->enableGate.close();
                     mount<EnableBiometricPage>(s, account)->enable();
                 }});

    const QString autofill = QStringLiteral("autofill");
    catalog.add({autofill, QStringLiteral("default"), kSize,
                 [](ScreenSample& s) { mount<EnableAutofillPage>(s); }});
    // No AutoFill channel on this host: the settings cannot be opened.
    catalog.add({autofill, QStringLiteral("no-channel"), kSize,
                 [](ScreenSample& s) { mount<EnableAutofillPage>(s)->openSettings(); }});

    const QString bootstrap = QStringLiteral("bootstrap");
    // This host has no iCloud channel: the iCloud tab says so.
    catalog.add({bootstrap, QStringLiteral("icloud-unavailable"), kSize, [](ScreenSample& s) {
                     mount<BootstrapFromSyncPage>(s)->selectDestination(SyncDestination::icloud);
                 }});
    // As the page opens on this system.
    catalog.add({bootstrap, QStringLiteral("default"), kSize, [](ScreenSample& s) { mount<BootstrapFromSyncPage>(s); }});
    // Pairs each state name with the tab it opens. The iCloud tab is not in the table because it
    // is registered above under a name of its own.
    const std::pair<const char*, SyncDestination> tabs[] = {{"local-network", SyncDestination::lan},
                                                            {"webdav", SyncDestination::webdav},
                                                            {"dropbox", SyncDestination::dropbox},
                                                            {"local-folder", SyncDestination::localFolder}};
    for (const auto& [state, destination] : tabs) {
        // Copied into an ordinary variable because a lambda cannot capture a structured binding
        // before C++20.
        const SyncDestination d = destination;
        catalog.add({bootstrap, QString::fromLatin1(state), kSize,
                     [d](ScreenSample& s) { mount<BootstrapFromSyncPage>(s)->selectDestination(d); }});
    }
    catalog.add({bootstrap, QStringLiteral("failed"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // Refuses whatever it is given, so the failure does not depend on the folder
                     // or the password typed below.
                     account->bootstrapAnswer = [](const BootstrapFromSyncArgs&) -> std::optional<AuthError> {
                         return AuthError{QStringLiteral("FfiError.InvalidCredentials"),
                                          AuthErrorKind::invalidCredentials};
                     };
                     auto* page = mount<BootstrapFromSyncPage>(s, account);
                     // Chosen before sectionInputs() is asked, because the inputs go with the
                     // destination: the first one takes a folder path here and a token in the
                     // Dropbox state below.
                     page->selectDestination(SyncDestination::localFolder);
                     typeInto(page->sectionInputs().first(), QStringLiteral("/home/ann/Sync/Pelmora"));
                     typeInto(page->masterPasswordInput(), QStringLiteral("wrong horse"));
                     page->submit();
                 }});
    // A scanned S3 code: no tab of its own, the bucket it names.
    catalog.add({bootstrap, QStringLiteral("s3-code"), kSize, [](ScreenSample& s) {
                     auto* page = mount<BootstrapFromSyncPage>(s);
                     page->takeCode(BootstrapPayload{QStringLiteral("s3"), QStringLiteral("family-vault"),
                                                     QStringLiteral("https://s3.eu-west-1.amazonaws.com/?region=eu-west-1"),
                                                     QStringLiteral("AKIAEXAMPLE"), QStringLiteral("secret")});
                     // The code already carries the connection details, so only the master
                     // password is typed. The state stops short of submit().
                     typeInto(page->masterPasswordInput(), QStringLiteral("correct horse"));
                 }});
    catalog.add({bootstrap, QStringLiteral("vault-picker"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // Fails only while no vault has been chosen. The submit below names none and
                     // is told of two, a1b2c3d4 and default; a later attempt with targetVaultId
                     // set would get nullopt and succeed.
                     account->bootstrapAnswer = [](const BootstrapFromSyncArgs& a) -> std::optional<AuthError> {
                         if (a.targetVaultId)
                             return std::nullopt;
                         // The vault list appears twice, inside the message and in the structured
                         // failure. Change both together, so that code reading either one finds
                         // the same ids.
                         return AuthError{QStringLiteral("FfiError.invalidInput(field0: MULTIPLE_VAULTS:a1b2c3d4,default)"),
                                          AuthErrorKind::internal,
                                          coreFailureFromWords(CoreErrorKind::invalidInput,
                                                               "MULTIPLE_VAULTS:a1b2c3d4,default")};
                     };
                     auto* page = mount<BootstrapFromSyncPage>(s, account);
                     page->selectDestination(SyncDestination::dropbox);
                     typeInto(page->sectionInputs().first(), QStringLiteral("sl.token"));
                     typeInto(page->masterPasswordInput(), QStringLiteral("correct horse"));
                     page->submit();
                 }});

    const QString unlock = QStringLiteral("unlock");
    catalog.add({unlock, QStringLiteral("default"), kSize, [](ScreenSample& s) { mount<UnlockPage>(s); }});
    catalog.add({unlock, QStringLiteral("empty-field"), kSize,
                 [](ScreenSample& s) { mount<UnlockPage>(s)->unlock(); }});
    // One failure is enough here because the default account has a hint to show.
    catalog.add({unlock, QStringLiteral("failed-with-hint"), kSize,
                 [](ScreenSample& s) { failUnlock(mount<UnlockPage>(s), 1); }});
    catalog.add({unlock, QStringLiteral("recovery-offered"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // With no hint to give and two failures instead of one, the page is left with
                     // recovery as its offer.
                     account->hint.reset();
                     failUnlock(mount<UnlockPage>(s, account), 2);
                 }});
    catalog.add({unlock, QStringLiteral("recovery-dialog"), kSize, [](ScreenSample& s) {
                     UnlockPage* page = mount<UnlockPage>(s);
                     // The dialog is opened directly, but the two failures put the page behind it
                     // in the state a user would have come from.
                     failUnlock(page, 2);
                     page->showRecoveryDialog();
                 }});
    catalog.add({unlock, QStringLiteral("recovery-dialog-error"), kSize, [](ScreenSample& s) {
                     UnlockPage* page = mount<UnlockPage>(s);
                     failUnlock(page, 2);
                     page->showRecoveryDialog();
                     // The dialog is searched for among the window's descendants, as
                     // showRecoveryDialog() hands nothing back here. If none is found, the state
                     // quietly shows the unlock page alone.
                     if (auto* dialog = s.window->findChild<RecoveryResetDialog*>()) {
                         // Has the shape of the account's recovery key, a prefix and five groups
                         // of five, but not its value. The new passwords match each other, so the
                         // key is what gets refused.
                         dialog->keyInput()->setText(QStringLiteral("QZ-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"));
                         dialog->newPasswordInput()->setText(QStringLiteral("new-password-12"));
                         dialog->confirmInput()->setText(QStringLiteral("new-password-12"));
                         dialog->submit();
                     }
                 }});

    const QString restore = QStringLiteral("restore");
    catalog.add({restore, QStringLiteral("default"), kSize, [](ScreenSample& s) { mount<RestoreAccountPage>(s); }});
    catalog.add({restore, QStringLiteral("no-fingerprint"), kSize, [](ScreenSample& s) {
                     auto account = std::make_shared<SampleAccount>();
                     // Cleared before mounting, so the page's first request for the fingerprint
                     // already comes back without a value.
                     account->fingerprint.reset();
                     mount<RestoreAccountPage>(s, account);
                 }});
}

} // namespace pelmora::ui
