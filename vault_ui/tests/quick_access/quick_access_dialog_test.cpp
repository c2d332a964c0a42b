#include "vault_ui/quick_access/quick_access_dialog.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/auth_state.h"
#include "app_core/services/preference_store.h"
#include "app_core/services/quick_access_providers.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "platform/rx/rx.h"

#include "../utils_ui/helper_window.h"

#include <QLineEdit>
#include <QTemporaryDir>

namespace pelmora::ui {
namespace {

// "right horse" opens the vault; anything else is refused as the core does.
class FakeAuth final : public AuthService {
public:
    explicit FakeAuth(rx::Ref& ref) : AuthService(ref) {}
    QCoro::Task<void> unlock(QString password) override
    {
        if (password != QStringLiteral("right horse")) {
            const AuthError error{QStringLiteral("FfiError.invalidCredentials"), AuthErrorKind::invalidCredentials};
            setState(error);
            throw AuthException(error);
        }
        setState(AuthUnlocked{});
        co_return;
    }
    QCoro::Task<void> createVault(QString) override { co_return; }
    QCoro::Task<void> bootstrapFromSync(BootstrapFromSyncArgs) override { co_return; }
    QCoro::Task<void> changeMasterPassword(QString, QString) override { co_return; }
    QCoro::Task<void> lock() override { co_return; }
};

class QuickAccessDialogTest : public testing::HelperWindowTest {
protected:
    QuickAccessDialogTest()
        : usage(std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("prefs.ini")), clock)),
          container(clock, {rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                            rx::overrideWithValue(usageStatsServiceProvider, usage),
                            rx::overrideWith(authServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<FakeAuth>(ref);
                            })})
    {
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        container.set(isUnlockedProvider, true);
    }

    void TearDown() override
    {
        QuickAccessDialog::close(&window);
        settle();
        HelperWindowTest::TearDown();
    }

    void add(const QString& id, const QString& title, const QString& password, QStringList urls = {},
             qint64 ageMs = 0)
    {
        VaultItemFields v;
        v.id = id;
        v.title = title;
        v.username = id + QStringLiteral("@example.com");
        v.password = password;
        v.urls = std::move(urls);
        v.createdAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs() - ageMs);
        v.updatedAt = v.createdAt;
        container.notifier(vaultServiceProvider).create(VaultItem(v));
    }

    void open()
    {
        running = QuickAccessDialog::show(&window, container);
        settle();
        ASSERT_TRUE(QuickAccessDialog::isOpen(&window));
    }
    bool isOpen() const { return QuickAccessDialog::isOpen(const_cast<QWidget*>(static_cast<const QWidget*>(&window))); }

    QLineEdit* search() const
    {
        auto* bar = window.findChild<ZavixSearchBar*>(QStringLiteral("qaSearch"));
        return bar ? bar->lineEdit() : nullptr;
    }
    ZavixInput* passwordField() const { return window.findChild<ZavixInput*>(QStringLiteral("qaMasterPassword")); }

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
    QString clipboardText() const { return clipboard->text().value_or(QString()); }

    QTemporaryDir dir;
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<UsageStatsService> usage;
    rx::Container container;
    QCoro::Task<void> running;
};

TEST_F(QuickAccessDialogTest, SearchFieldHasFocusAndDownEnterCopiesThatPasswordAndCloses)
{
    // Newest update first among unused items: alpha, beta, gamma.
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw-alpha"), {}, 0);
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("pw-beta"), {}, 1000);
    add(QStringLiteral("c"), QStringLiteral("Gamma"), QStringLiteral("pw-gamma"), {}, 2000);
    open();
    QLineEdit* field = search();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    press(field, Qt::Key_Down);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-beta"));
    EXPECT_TRUE(clipboard->concealed());
    EXPECT_EQ(toastText().left(11), QStringLiteral("Copied Beta"));
    EXPECT_GT(usage->scoreOf(QStringLiteral("b")), 0);
}

TEST_F(QuickAccessDialogTest, ArrowsStopAtBothEndsAndTypingGoesBackToTheFirstRow)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw-alpha"), {}, 0);
    add(QStringLiteral("b"), QStringLiteral("Albatross"), QStringLiteral("pw-alba"), {}, 1000);
    add(QStringLiteral("c"), QStringLiteral("Zeta"), QStringLiteral("pw-zeta"), {}, 2000);
    open();
    QLineEdit* field = search();
    press(field, Qt::Key_Up); // already on the first row
    for (int i = 0; i < 5; ++i)
        press(field, Qt::Key_Down); // past the last
    type(field, QStringLiteral("al")); // back to the first of the matches
    press(field, Qt::Key_Down);
    press(field, Qt::Key_Down);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-alba"));
}

TEST_F(QuickAccessDialogTest, EscClosesAndEnterWithNothingListedKeepsTheText)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"));
    open();
    type(search(), QStringLiteral("nothing like it"));
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(search()->text(), QStringLiteral("nothing like it"));
    EXPECT_EQ(clipboardText(), QString());
    press(search(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
}

TEST_F(QuickAccessDialogTest, EnterOnAnItemWithoutPasswordClosesWithoutCopying)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QString());
    open();
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QString());
}

TEST_F(QuickAccessDialogTest, TheBrowserTabsSiteComesFirstButALookAlikeHostDoesNot)
{
    add(QStringLiteral("lookalike"), QStringLiteral("Evil"), QStringLiteral("pw-evil"),
        {QStringLiteral("https://github.com.evil.io")}, 0);
    add(QStringLiteral("hub"), QStringLiteral("GitHub"), QStringLiteral("pw-hub"),
        {QStringLiteral("https://github.com/login")}, 5000);
    container.set(qaFrontmostAppProvider, ForegroundApp{QStringLiteral("firefox"), QStringLiteral("Firefox"), {}});
    container.set(qaBrowserOriginProvider, std::optional<QString>(QStringLiteral("gist.github.com")));
    open();
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-hub"));
}

TEST_F(QuickAccessDialogTest, SlashCommandsActOnTheLastActiveItem)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw-alpha"), {QStringLiteral("https://a.example")},
        0);
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("pw-beta"), {}, 1000);
    open();
    press(search(), Qt::Key_Down); // Beta is active
    type(search(), QStringLiteral("/copy"));
    press(search(), Qt::Key_Down); // "Copy password", the second copy command
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-beta"));

    open();
    // Beta's use now ranks it first; Alpha is the second row.
    press(search(), Qt::Key_Down);
    type(search(), QStringLiteral("/copy-url"));
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("https://a.example"));
}

TEST_F(QuickAccessDialogTest, DeleteThenCancelKeepsThePanelAndTheItem)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"));
    open();
    type(search(), QStringLiteral("/delete"));
    press(search(), Qt::Key_Return);
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = window.findChild<ConfirmDialog*>()) != nullptr; }));
    QTest::keyClick(confirm, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(isOpen());
    const auto kept = container.notifier(vaultServiceProvider).get(QStringLiteral("a"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->deletedAt().has_value());
}

TEST_F(QuickAccessDialogTest, ACommandWithoutAnyItemAsksForOneAndNoMatchLeavesEnterToTheField)
{
    open();
    type(search(), QStringLiteral("/"));
    press(search(), Qt::Key_Return);
    EXPECT_EQ(toastText(), QStringLiteral("Pick an item first, then type a command"));
    EXPECT_TRUE(isOpen());
    type(search(), QStringLiteral("zzz"));
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(search()->text(), QStringLiteral("/zzz"));
}

TEST_F(QuickAccessDialogTest, LockedPanelShowsTheErrorThenUnlocksIntoAFocusedSearch)
{
    container.set(isUnlockedProvider, false);
    open();
    ZavixInput* field = passwordField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(search(), nullptr);

    press(field->lineEdit(), Qt::Key_Return); // empty: nothing happens
    EXPECT_FALSE(field->hasError());

    type(field->lineEdit(), QStringLiteral("wrong"));
    press(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasError(); }));
    EXPECT_EQ(field->accessibleDescription(), friendlyMessage(AuthErrorKind::invalidCredentials,
                                                              QStringLiteral("FfiError.invalidCredentials")));
    EXPECT_EQ(field->text(), QStringLiteral("wrong"));
    EXPECT_FALSE(container.read(isUnlockedProvider));
    type(field->lineEdit(), QStringLiteral("x")); // an edit clears the error
    EXPECT_FALSE(field->hasError());

    field->setText(QString());
    type(field->lineEdit(), QStringLiteral("right horse"));
    press(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() != nullptr; }));
    EXPECT_TRUE(container.read(isUnlockedProvider));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }));
}

} // namespace
} // namespace pelmora::ui
