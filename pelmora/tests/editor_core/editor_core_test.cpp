// The item editor saving through FfiVaultService into the real vault core:
// new items get the core's id, what the form does not show survives an edit,
// and one-time-password secrets and generated passwords go through the core.
// The generator page asks the core's generator, driven by real events.
#include "pelmora/services/ffi_password_tools.h"
#include "pelmora/services/ffi_vault_service.h"

#include "vault_ui/generator/generator_settings.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/generator/password_generator_panel.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/edit/item_form_spec.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/totp/totp_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/theme/theme.h"
#include "pelmora/bridge_generated/api/vault.h"
#include "pelmora/bridge_generated/api/vaults.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace pt = pelmora::testing;

namespace {

// Each test gets its own fixture object, so SetUp creates a new vault under this password in a new
// temporary directory every time.
constexpr char kMaster[] = "correct horse battery staple";

// The core's generator behind a tap that records each request and its reply
// and, while holding, keeps each reply back until the test releases it, so
// replies can reach the panel in any order.
class CoreGeneratorTap final : public PasswordGeneratorService {
public:
    explicit CoreGeneratorTap(bridge::ZavixBridge& bridge) : core_(bridge) {}

    // Grows before the call to the core is made, so an entry's index is known before its reply
    // exists and is used to file that reply.
    std::vector<ui::GeneratorRequest> requests;
    // An entry stays empty while its request is pending, and also when the request failed. It is
    // filled before the gate is awaited, so a test can read a reply that the panel has not
    // received yet.
    std::vector<std::optional<GeneratedPassword>> replies;  // by request
    // Counts held requests only, so its indices differ from those of requests once some went
    // through unheld. With one unheld request followed by three held ones, gates[0] belongs to
    // requests[1].
    std::vector<async::Completer<void>> gates;  // by held request
    bool hold = false;
    // Counts from the start of passOn until the reply is handed back or the failure is rethrown.
    // Calls parked at a gate are counted here too, so inFlight minus waitingAtGate is the number
    // still waiting for the core.
    int inFlight = 0;
    int waitingAtGate = 0;

    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options) override
    {
        requests.push_back(options);
        QCoro::Task<GeneratedPassword> call = core_.generate(options);
        return passOn(requests.size() - 1, std::move(call));
    }
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override
    {
        requests.push_back(options);
        QCoro::Task<GeneratedPassword> call = core_.generatePassphrase(options);
        return passOn(requests.size() - 1, std::move(call));
    }
    QCoro::Task<int> evaluateScore(QString password) override
    {
        // Scoring is passed straight on: it is neither recorded nor held, and it does not touch
        // the counters that settleGenerator watches.
        QCoro::Task<int> call = core_.evaluateScore(std::move(password));
        co_return co_await call;
    }
    // The reply to the newest request, once it came.
    std::optional<GeneratedPassword> newestReply() const
    {
        return replies.empty() ? std::nullopt : replies.back();
    }
    void releaseAll()
    {
        // Cleared before any gate opens. A released reply may make its receiver ask again, and
        // with hold still set that request would add to gates while the loop walks over it, and
        // would then wait with nobody to release it.
        hold = false;
        for (const async::Completer<void>& gate : gates)
            gate.complete();
    }

private:
    QCoro::Task<GeneratedPassword> passOn(size_t index, QCoro::Task<GeneratedPassword> call)
    {
        ++inFlight;
        // Keeps replies as long as requests, so its last entry belongs to the newest request and
        // reads as empty until that reply comes, not as an older reply.
        if (replies.size() < requests.size())
            replies.resize(requests.size());
        std::optional<async::Completer<void>> gate;
        // The coroutine keeps its own copy of the completer, because a reference into gates would
        // dangle once a later held request makes the vector reallocate. Completing the element in
        // gates must therefore also wake the copy awaited below.
        if (hold)
            gate = gates.emplace_back();
        GeneratedPassword out;
        // The failure comes back as a value, so the counter can be lowered before the exception is
        // passed on. Without that, one failed request would keep settleGenerator waiting until its
        // timeout.
        const std::exception_ptr failed = co_await async::failureOf(std::move(call), out);
        if (failed) {
            --inFlight;
            std::rethrow_exception(failed);
        }
        // Stored by index, since several calls can be suspended here at once and the vector may
        // have grown or moved in the meantime.
        replies[index] = out;
        if (gate) {
            // Raised only after the core has answered, so waitingAtGate == 3 tells a test that
            // three replies exist and are being kept back.
            ++waitingAtGate;
            co_await *gate;
            --waitingAtGate;
        }
        --inFlight;
        co_return out;
    }

    FfiPasswordGeneratorService core_;
};

class EditorOverCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The core is process-wide, so it is pointed at this test's directory before the bridge
        // starts and before the vault is created.
        configure();
        // Made before the container, whose override below copies this shared pointer. The test and
        // the panel thus use the same tap.
        generator = std::make_shared<CoreGeneratorTap>(bridge);
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
        pt::waitFor(bridge::setActiveVault(bridge, "default"));
        pt::waitFor(bridge::createVault(bridge, kMaster));
        container = std::make_unique<rx::Container>(
            scheduler,
            std::vector<rx::Override>{
                rx::overrideWith(vaultServiceProvider,
                                 [this](rx::Ref& ref) {
                                     return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, log::Logger());
                                 }),
                rx::overrideWithValue(totpServiceProvider,
                                      std::shared_ptr<TotpService>(std::make_shared<FfiTotpService>(bridge))),
                rx::overrideWithValue(passwordGeneratorServiceProvider,
                                      std::shared_ptr<PasswordGeneratorService>(generator)),
                rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard))});
        // A borrowed pointer: the container owns the service, so it dangles after
        // container.reset(). The cast holds because the override above builds an FfiVaultService.
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        settle();
        theme.install(&window);
        // Fixes the language, since a test compares an error message with its English wording.
        window.setLocale(QLocale(QLocale::English));
        window.resize(1000, 760);
        window.show();
        // Tests look up overlay widgets and click them right after draining events, so these must
        // already be in their final place.
        OverlayHost::of(&window)->setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // The pages go first, as they were built on the container. Deleting through the QPointer
        // is harmless when a test opened no page or the page is already gone.
        delete page;
        delete generatorPage;
        // Lets calls still parked at a gate run to their end while the bridge and the container
        // exist. The drain that follows gives their continuations a chance to run.
        generator->releaseAll();
        pt::drainEvents();
        container.reset();
        configure();  // keys dropped before the directory goes
    }
    // Runs at both ends of a test: first to direct the core to the temporary directory, then to
    // make it start over with a fresh session before that directory is removed.
    void configure()
    {
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};  // fast key derivation, tests only
        core::processCore().reconfigure(config);
    }
    void settle() { pt::waitFor(service->whenIdle()); }

    // Stores an item and returns the id under which the service lists it. The item is found again
    // by title and the first match wins, so titles must be unique within a test. If none matches,
    // the test is marked failed and the id is empty.
    QString stored(const VaultItem& item)
    {
        service->create(item);
        settle();
        for (const VaultItem& i : service->items()) {
            if (i.title() == item.title())
                return i.id();
        }
        ADD_FAILURE() << "not stored: " << item.title().toStdString();
        return QString();
    }
    ui::ItemEditPage* openNew()
    {
        // Only one editor exists at a time. The old one is deleted at once, not later, so it
        // cannot react to events meant for the new page.
        delete page;
        page = new ui::ItemEditPage(*container, std::nullopt, ItemKind::login, false, &window);
        page->setGeometry(window.rect());
        page->show();
        pt::drainEvents();
        return page;
    }
    void click(QWidget* w)
    {
        // A fatal assertion returns from this helper only. The calling test carries on after a
        // null widget, though it is marked as failed.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        pt::drainEvents();
        // Widgets dismissed with deleteLater are not destroyed by ordinary event processing at
        // this loop level, so their deletion is forced here. Otherwise a later findChildren could
        // still return rows of a closed menu, and chooseMode expects exactly three.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pt::drainEvents();
    }
    // Finds the entry by title in the service's list, then fetches its detail, so callers compare
    // complete items and not list entries. The first match wins, and no match gives an empty
    // optional.
    std::optional<VaultItem> storedTitled(const QString& title)
    {
        for (const VaultItem& i : service->items()) {
            if (i.title() == title)
                return full(i.id());
        }
        return std::nullopt;
    }
    // Opens a stored item and waits up to ten seconds for its detail. Tests check isDirty() or set
    // fields right afterwards, which means something only once the loaded values are in the form.
    // The kind argument stays login whatever kind was stored.
    ui::ItemEditPage* open(const QString& id)
    {
        delete page;
        page = new ui::ItemEditPage(*container, id, ItemKind::login, false, &window);
        page->setGeometry(window.rect());
        page->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return page->isDetailLoaded(); }, 10000));
        return page;
    }
    // Reads the item back through the service, so the tests compare what the core holds and not
    // what the form shows. The id must belong to a stored item.
    VaultItem full(const QString& id) { return pt::waitFor(service->fetchDetail(id)).value(); }

    QTemporaryDir dir;
    std::shared_ptr<CoreGeneratorTap> generator;
    QPointer<ui::PasswordGeneratorPage> generatorPage;
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    // Declared before the window it is installed on, so it is destroyed after it.
    Theme theme{ZavixBrightness::light};
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    std::unique_ptr<rx::Container> container;
    FfiVaultService* service = nullptr;
    QWidget window;
    QPointer<ui::ItemEditPage> page;
};

// Builds an item with a value in many fields, so that one dropped by an edit shows up as a
// difference. The title is left to the caller, because stored() searches by it.
VaultItem rich(ItemKind kind, const QString& title)
{
    VaultItemFields f;
    f.kind = kind;
    f.title = title;
    f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
    f.username = u"user@example.com"_s;
    f.password = u"old-password"_s;
    f.notes = u"notes"_s;
    f.urls = {u"https://one.example"_s, u"https://two.example"_s,
              u"https://three.example"_s};
    // Fills each extra field of the kind with a value made from its own key: a key "abc" gets
    // "v-abc". Values swapped between two fields would therefore be noticed too.
    for (const ui::ExtraFieldSpec& spec : ui::kindExtraFields(kind))
        f.extra.insert(QString::fromLatin1(spec.key), u"v-"_s + QString::fromLatin1(spec.key));
    // Both fields share the label "Code" but differ in type and value, so code that matched custom
    // fields by label alone would lose or mix one of them.
    f.customFields = {{u"Code"_s, CustomFieldType::text, u"1"_s, 0},
                      {u"Code"_s, CustomFieldType::concealed, u"2"_s, 0}};
    f.tags = {u"work"_s};
    return VaultItem(std::move(f));
}

TEST_F(EditorOverCore, ReopenedItemsAreUnchangedAndAnEditLosesNothing)
{
    for (ItemKind kind : allItemKinds()) {
        SCOPED_TRACE(itemKindName(kind).toStdString());
        const QString id = stored(rich(kind, u"Rich "_s + itemKindName(kind)));
        // The reference is what the core returns before the edit, not the item built above, so the
        // comparison covers only what the editor changes.
        const VaultItem before = full(id);
        open(id);
        // Loading alone must not count as a change, even for values the form may present in
        // another way.
        EXPECT_FALSE(page->isDirty());
        page->titleText()->setText(u"Edited "_s + itemKindName(kind));
        ASSERT_TRUE(pt::waitFor(page->save()));
        settle();
        const VaultItem after = full(id);
        EXPECT_EQ(after.title(), u"Edited "_s + itemKindName(kind));
        EXPECT_EQ(after.username(), before.username());
        EXPECT_EQ(after.password(), before.password());
        EXPECT_EQ(after.urls(), before.urls());
        EXPECT_EQ(after.notes(), before.notes());
        EXPECT_EQ(after.extra(), before.extra());
        EXPECT_EQ(after.tags(), before.tags());
        // Fatal, because the loop below indexes both lists by the size of the first.
        ASSERT_EQ(after.customFields().size(), before.customFields().size());
        for (qsizetype i = 0; i < before.customFields().size(); ++i) {
            EXPECT_EQ(after.customFields()[i].label, before.customFields()[i].label);
            EXPECT_EQ(after.customFields()[i].value, before.customFields()[i].value);
            EXPECT_EQ(after.customFields()[i].type, before.customFields()[i].type);
        }
        // Reopened after the save, it is unchanged again.
        open(id);
        EXPECT_FALSE(page->isDirty());
    }
}

TEST_F(EditorOverCore, PasskeyDataSurvivesAnEdit)
{
    VaultItemFields f;
    f.kind = ItemKind::customItem;
    f.title = u"example.com passkey"_s;
    f.createdAt = f.updatedAt = QDateTime::currentDateTimeUtc();
    f.tags = {u"passkey"_s};
    // These entries must come back untouched although the edit concerns only the notes. The whole
    // map is compared at the end, so a lost, changed or added key fails the test.
    f.extra = {{u"passkey_rp_id"_s, u"example.com"_s},
               {u"passkey_credential_id"_s, u"cred-1"_s},
               {u"passkey_private_key"_s, u"private-key-material"_s},
               {u"passkey_algorithm"_s, u"-7"_s},
               {u"passkey_user_handle"_s, u"handle"_s}};
    const QString id = stored(VaultItem(std::move(f)));
    const VaultItem before = full(id);
    open(id);
    EXPECT_FALSE(page->isDirty());
    page->notesText()->setText(u"touched"_s);
    ASSERT_TRUE(pt::waitFor(page->save()));
    settle();
    const VaultItem after = full(id);
    EXPECT_EQ(after.notes(), std::optional<QString>(u"touched"_s));
    EXPECT_TRUE(after.isPasskey());
    EXPECT_EQ(after.passkeyRpId(), before.passkeyRpId());
    EXPECT_EQ(after.extra(), before.extra());
}

TEST_F(EditorOverCore, EditedPasswordGoesToHistory)
{
    const QString id = stored(rich(ItemKind::login, u"History"_s));
    open(id);
    page->passwordText()->setText(u"new-password"_s);
    ASSERT_TRUE(pt::waitFor(page->save()));
    settle();
    EXPECT_EQ(full(id).password(), std::optional<QString>(u"new-password"_s));
    const std::vector<ItemHistoryEntry> history = pt::waitFor(service->listHistory(id));
    ASSERT_FALSE(history.empty());
    // The test does not rely on which version number holds the old password: it fetches every
    // listed version and is content when at least one contains it.
    bool oldKept = false;
    for (const ItemHistoryEntry& entry : history) {
        if (const std::optional<VaultItem> old = pt::waitFor(service->getHistoryDetail(id, entry.version)))
            oldKept = oldKept || old->password() == std::optional<QString>(u"old-password"_s);
    }
    EXPECT_TRUE(oldKept);
}

TEST_F(EditorOverCore, ANewLoginGetsTheCoresIdAndKeepsWhatWasTyped)
{
    PasswordGenOptions options;
    options.length = 64;
    const GeneratedPassword generated = pt::waitFor(container->read(passwordGeneratorServiceProvider)->generate(options));
    ASSERT_EQ(generated.password.size(), 64);
    const QString secret = u"JBSW Y3DP EHPK 3PXP"_s;

    openNew();
    page->titleText()->setText(u"Bank"_s);
    page->usernameText()->setText(u"ann@example.com"_s);
    page->passwordText()->setText(generated.password);
    page->websiteText()->setText(u" https://bank.example/login "_s);
    page->totpText()->setText(u"  "_s + secret + u"  "_s);
    // Saves with the keyboard shortcut instead of calling save(), so there is no task to wait for
    // and the effect has to be polled.
    QTest::keyClick(page.data(), Qt::Key_Return, Qt::ControlModifier);
    // Any sign that the save took effect ends the wait: page deleted, page hidden, or item listed.
    // isNull() comes first so that a deleted page is not dereferenced. The page may close before
    // the service is idle, hence settle() and the firm check of the count below.
    ASSERT_TRUE(QTest::qWaitFor([this] { return page.isNull() || !page->isVisible() || service->items().size() == 1; }, 10000));
    settle();

    ASSERT_EQ(service->items().size(), 1);
    const QString id = service->items()[0].id();
    // The stored item must carry an id from the core, not one with a "draft" prefix. The pattern
    // below allows 1 to 64 letters, digits, underscores or hyphens.
    EXPECT_FALSE(id.startsWith(u"draft"_s));
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{1,64}$"_s).match(id).hasMatch()) << id.toStdString();
    const VaultItem stored = full(id);
    EXPECT_EQ(stored.title(), u"Bank"_s);
    EXPECT_EQ(stored.username(), std::optional<QString>(u"ann@example.com"_s));
    EXPECT_EQ(stored.password(), std::optional<QString>(generated.password));
    // Typed with a space at each end, stored without them.
    EXPECT_EQ(stored.urls(), QStringList{u"https://bank.example/login"_s});
    EXPECT_EQ(stored.totp(), std::optional<QString>(secret));  // trimmed, inner spaces as pasted
    // The core turns the stored secret into a code.
    const TotpResult code = pt::waitFor(container->read(totpServiceProvider)->generate(*stored.totp()));
    EXPECT_EQ(code.code.size(), 6);
}

TEST_F(EditorOverCore, ABadSecretIsRefusedByTheCoreAndNothingIsCreated)
{
    openNew();
    page->titleText()->setText(u"Bank"_s);
    // The exclamation marks lie outside the base32 alphabet, so the text cannot be read as a key
    // whatever is done about its spaces.
    page->totpText()->setText(u"not base32 !!"_s);
    // A refusal makes save() finish with false rather than throw. The message then stands at the
    // field, and the empty list shows that no half-made item was left behind.
    EXPECT_FALSE(pt::waitFor(page->save()));
    settle();
    EXPECT_EQ(page->totpError(), u"Couldn't read this key — check and paste it again, or scan the QR code"_s);
    EXPECT_EQ(service->items().size(), 0);
}

TEST_F(EditorOverCore, SmartPasteOfTwoAccountsSavesTheChosenOne)
{
    // The blank line separates the two accounts, so the page has to offer a choice of two groups
    // instead of filling the form at once.
    clipboard->replaceExternally(
        u"url: a.example\nuser: amy\npassword: pw-a\n\nurl: b.example\nuser: bob\npassword: pw-b"_s);
    openNew();
    click(page->smartPasteButton());
    QList<QWidget*> tiles = OverlayHost::of(&window)->findChildren<QWidget*>(u"smartPasteGroup"_s);
    ASSERT_EQ(tiles.size(), 2);
    // Picks the second group, so a page that simply took the first account would show "amy" and
    // fail.
    click(tiles[1]);
    EXPECT_EQ(page->usernameText()->text(), u"bob"_s);
    ASSERT_TRUE(pt::waitFor(page->save()));
    settle();
    // The test types no title, so the item is looked up under whatever title the page holds after
    // the paste.
    const std::optional<VaultItem> stored = storedTitled(page->titleText()->text());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->username(), std::optional<QString>(u"bob"_s));
    EXPECT_EQ(stored->password(), std::optional<QString>(u"pw-b"_s));
    EXPECT_EQ(stored->urls(), QStringList{u"b.example"_s});
}

// ---- The generator page over the core's generator

class GeneratorOverCore : public EditorOverCore {
protected:
    ui::PasswordGeneratorPanel* panel() const { return generatorPage ? generatorPage->panel() : nullptr; }
    // Waits until every request has its reply and the panel has shown one.
    void settleGenerator()
    {
        // Calls parked at a gate count as settled, so this also returns while replies are held. It
        // is true at once when nothing was requested, so the action that sends a request must have
        // been processed before.
        EXPECT_TRUE(QTest::qWaitFor([this] { return generator->inFlight == generator->waitingAtGate; }, 10000));
        pt::drainEvents();
    }
    void openGenerator()
    {
        // Each call starts from a new page. The custom set case expects length 20 although an
        // earlier case went to 64, so settings must not carry over from the deleted page.
        delete generatorPage;
        generatorPage = new ui::PasswordGeneratorPage(*container, &window);
        generatorPage->setGeometry(window.rect());
        generatorPage->show();
        pt::drainEvents();
        ASSERT_NE(panel(), nullptr);
        settleGenerator();
        ASSERT_FALSE(panel()->output().isEmpty());
    }
    void chooseMode(int row)
    {
        // The menu opens in the window's overlay, not inside the panel, so its rows are searched
        // for there. Row 1 selects the passphrase mode and row 2 the PIN mode.
        click(panel()->modePill());
        const QList<ZavixMenuRow*> rows = OverlayHost::of(&window)->findChildren<ZavixMenuRow*>();
        ASSERT_EQ(rows.size(), 3);
        click(rows[row]);
    }
    // A press at the far end of the slider: its highest value.
    void slideToTheEnd()
    {
        ZavixSlider* slider = panel()->slider();
        // The last pixel still inside the widget. What it selects depends on the mode: 64
        // characters, 8 words or 10 digits in the cases below.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, slider->height() / 2));
        pt::drainEvents();
    }
};

TEST_F(GeneratorOverCore, EachModeShowsWhatTheCoreMadeForTheRequestSent)
{
    struct GeneratorCoreCase {
        const char* name;
        std::function<void()> drive;
        ui::GeneratorRequest request;
        const char* shape;
    };
    // Each case holds the actions to perform, the exact request they must end in, and a pattern
    // for the core's answer. The passphrase pattern is one word plus seven more after a dot, which
    // makes eight, and its lookahead permits a single digit in the whole text.
    const GeneratorCoreCase cases[] = {
        {"64-character password", [this] { slideToTheEnd(); },
         PasswordGenOptions{64, true, true, true, true, false, std::nullopt},
         // every class present
         "^(?=.*[a-z])(?=.*[A-Z])(?=.*[0-9])(?=.*[^A-Za-z0-9])[!-~]{64}$"},
        {"8-word passphrase",
         [this] {
             chooseMode(1);
             slideToTheEnd();
         },
         PassphraseGenOptions{8, u"."_s, false, true},
         // one number, on one of the words
         "^(?=[^0-9]*[0-9][^0-9]*$)[a-z-]+[0-9]?(\\.[a-z-]+[0-9]?){7}$"},
        {"10-digit PIN",
         [this] {
             chooseMode(2);
             slideToTheEnd();
         },
         PasswordGenOptions{10, false, false, true, false, false, std::nullopt}, "^[0-9]{10}$"},
        {"custom set sent as typed",
         [this] {
             click(panel()->customToggle());
             QTest::keyClicks(panel()->customInput()->lineEdit(), u"x y "_s);
         },
         PasswordGenOptions{20, true, true, true, true, false, u"x y "_s},
         // the core drops the outer space and keeps the inner one
         "^[xy ]{20}$"},
    };
    for (const GeneratorCoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        openGenerator();
        // Opening the page already sent a request. Remembering the count proves that the actions
        // sent at least one more, so the comparison does not fall on the opening request.
        const size_t before = generator->requests.size();
        c.drive();
        settleGenerator();
        ASSERT_GT(generator->requests.size(), before);
        // Only the last request is compared, since several actions, such as typing the custom set
        // key by key, may send others on the way.
        EXPECT_EQ(generator->requests.back(), c.request);
        const std::optional<GeneratedPassword> newest = generator->newestReply();
        ASSERT_TRUE(newest.has_value());
        EXPECT_EQ(panel()->output(), newest->password);
        // The panel is expected to keep the score within 0 to 4: a 5 from the core would show as
        // 4, and a -1 as 0.
        EXPECT_EQ(panel()->score(), std::clamp(newest->score, 0, 4));
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.shape)).match(panel()->output()).hasMatch())
            << panel()->output().toStdString();
    }
}

TEST_F(GeneratorOverCore, OnlyTheLastOfQuickSliderStepsShows)
{
    openGenerator();
    const QString opening = panel()->output();
    // Set only after the page has opened, so the opening password comes through and gates[0]
    // belongs to the first slider step.
    generator->hold = true;
    const size_t first = generator->requests.size();
    panel()->slider()->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(panel()->slider(), Qt::Key_Right);
    ASSERT_EQ(generator->requests.size(), first + 3);  // one request per step
    // Every reply made by the core, none shown yet.
    ASSERT_TRUE(QTest::qWaitFor([this] { return generator->waitingAtGate == 3; }, 10000));
    EXPECT_EQ(panel()->output(), opening);
    // The opening length is 20, so the three steps ask for 21, 22 and 23 characters. Reading the
    // replies is fine here because each was stored before its call reached the gate.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(generator->replies[first + i]->password.size(), qsizetype(21 + i));

    // The newest reply arrives first, then the two older ones.
    generator->gates[2].complete();
    pt::drainEvents();
    EXPECT_EQ(panel()->output(), generator->replies[first + 2]->password);
    // The replies with 21 and 22 characters now reach a panel that already shows the one with 23.
    // It must drop them, or the output would no longer match the length in its settings.
    generator->gates[0].complete();
    generator->gates[1].complete();
    settleGenerator();
    EXPECT_EQ(panel()->output(), generator->replies[first + 2]->password);
    EXPECT_EQ(panel()->output().size(), 23);
    EXPECT_EQ(panel()->settings().length, 23);
}

} // namespace
