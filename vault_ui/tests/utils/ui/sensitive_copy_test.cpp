/*
 * Follows a secret from copySensitiveWithToast to an in-memory clipboard, the toast announcing it,
 * the timed clearing and the record of its use. The copy takes its clipboard, usage service,
 * logger and clearing delay from an rx container, so a test changes a provider's value or builds a
 * second container to play a failure. Container, usage service and overlay host share one virtual
 * clock, so a single advance() moves the toast's and the clipboard's deadlines together.
 */
#include "vault_ui/utils/sensitive_copy.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

class SensitiveCopyTest : public testing::HelperWindowTest {
protected:
    SensitiveCopyTest()
        : usage(std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("prefs.ini")), clock)),
          container(clock, {rx::overrideWithValue(clipboardAdapterProvider,
                                                  std::shared_ptr<ClipboardAdapter>(clipboard)),
                            rx::overrideWithValue(usageStatsServiceProvider, usage),
                            rx::overrideWith(loggerProvider, [this](rx::Ref&) {
                                return log::Logger(u"[t] "_s,
                                                   [this](const QString& line) { logged.append(line); });
                            })})
    {
    }

    // Waits for the whole copy and then settles, so the toast is up and the clipboard written when
    // this returns.
    void copy(const QString& label, const QString& text, std::optional<QString> itemId = {})
    {
        pelmora::testing::waitFor(copySensitiveWithToast(&window, container, label, text, std::move(itemId)));
        settle();
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void pressClearNow()
    {
        ToastWidget* toast = currentToast();
        ASSERT_NE(toast, nullptr);
        ASSERT_NE(toast->action(), nullptr);
        QTest::mouseClick(toast->action(), Qt::LeftButton, {}, toast->action()->rect().center());
        settle();
    }
    // No text and empty text both read as an empty string, so a cleared clipboard compares the
    // same either way.
    QString clipboardText() const { return clipboard->text().value_or(QString()); }

    // The order of these members matters: usage is built from dir, and the container from
    // clipboard and usage. The container's logger writes to logged, so logged is declared earlier
    // and destroyed later than the container.
    QTemporaryDir dir;
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<UsageStatsService> usage;
    QStringList logged;
    rx::Container container;
};

struct ToastTextCase {
    bool zh;
    // Zero or less means no announced clearing: -5 gives the same plain text as 0 and no action
    // button.
    int seconds;
    const char* label;
    const char* expected;
};

TEST_F(SensitiveCopyTest, TheToastNamesTheLabelAndTheDelayInTheWindowsLanguage)
{
    const ToastTextCase cases[] = {
        {false, 30, "Password", "Copied Password · clears in 30s"},
        {true, 30, "密码", "已复制密码 · 30 秒后自动清除"},
        {false, 90, "PIN code", "Copied PIN code · clears in 90s"},
        {false, 0, "Username", "Copied Username"},
        {true, 0, "用户名", "已复制用户名"},
        {false, -5, "Username", "Copied Username"},
    };
    for (const ToastTextCase& c : cases) {
        SCOPED_TRACE(c.expected);
        setZh(c.zh);
        container.set(clipboardClearSecondsProvider, c.seconds);
        copy(QString::fromUtf8(c.label), u"s3cret"_s);
        ASSERT_NE(currentToast(), nullptr);
        EXPECT_EQ(toastText(), QString::fromUtf8(c.expected));
        EXPECT_EQ(currentToast()->hasAction(), c.seconds > 0);
        EXPECT_EQ(clipboardText(), u"s3cret"_s);
        // Holds for every row, so the text is marked concealed even when no delay is set.
        EXPECT_TRUE(clipboard->concealed());
    }
}

TEST_F(SensitiveCopyTest, TheClipboardEmptiesAfterTheDelayOrAfterADayWithoutOne)
{
    container.set(clipboardClearSecondsProvider, 30);
    copy(u"Password"_s, u"hunter2"_s);
    clock.advance(4000);
    settle();
    EXPECT_EQ(currentToast(), nullptr); // the timed toast stays four seconds
    // 4,000 + 25,999 = 29,999 ms since the copy, one short of the 30 second delay; the next single
    // millisecond reaches it.
    clock.advance(25'999);
    settle();
    EXPECT_EQ(clipboardText(), u"hunter2"_s);
    clock.advance(1);
    settle();
    EXPECT_EQ(clipboardText(), QString());

    container.set(clipboardClearSecondsProvider, 0);
    copy(u"Password"_s, u"hunter3"_s);
    // A delay of 0 still has an upper limit: 86,399,000 + 1,000 = 86,400,000 ms, which is 24
    // hours. The text must survive until that last second.
    clock.advance(86'399'000);
    settle();
    EXPECT_EQ(clipboardText(), u"hunter3"_s);
    clock.advance(1000);
    settle();
    EXPECT_EQ(clipboardText(), QString());
}

TEST_F(SensitiveCopyTest, ClearNowEmptiesOnlyWhatIsStillOurs)
{
    container.set(clipboardClearSecondsProvider, 30);
    setZh(true);
    copy(u"密码"_s, u"hunter2"_s);
    EXPECT_EQ(currentToast()->action()->accessibleName(), u"立即清除"_s);
    pressClearNow();
    EXPECT_EQ(clipboardText(), QString());
    // Here the clipboard still held the copied text, so the clearing is confirmed with a toast of
    // its own.
    EXPECT_EQ(toastText(), u"剪贴板已清除"_s);

    // The user copied something else meanwhile: the clipboard is left alone
    // and no second toast claims it was cleared.
    setZh(false);
    copy(u"Password"_s, u"hunter3"_s);
    clipboard->replaceExternally(u"my own text"_s);
    pressClearNow();
    EXPECT_EQ(clipboardText(), u"my own text"_s);
    EXPECT_EQ(currentToast(), nullptr);
}

TEST_F(SensitiveCopyTest, ClearNowAfterTheScreenWentStillClearsButShowsNothing)
{
    // A child of the fixture's window, so currentToast(), which looks in that window's host, finds
    // the toast raised from here.
    auto* screen = new QWidget(&window);
    container.set(clipboardClearSecondsProvider, 30);
    pelmora::testing::waitFor(
        copySensitiveWithToast(screen, container, u"Password"_s, u"hunter2"_s));
    settle();
    ToastWidget* toast = currentToast();
    ASSERT_NE(toast, nullptr);
    delete screen; // the copying screen went away; its toast is the window's

    // The button has to work without the widget the copy was started from: the clipboard is
    // emptied, and only the confirmation toast is dropped.
    pressClearNow();
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_EQ(currentToast(), nullptr);
}

TEST_F(SensitiveCopyTest, AnItemIdRecordsTheUseInTheVaultAndTheUsageScore)
{
    VaultService& vault = container.notifier(vaultServiceProvider);
    const VaultItem item = vault.create(VaultItem(VaultItemFields{.title = u"GitHub"_s}));
    // A new item has no last use, so the value found after the copy must come from the copy.
    ASSERT_FALSE(vault.get(item.id())->lastUsedAt().has_value());

    copy(u"Password"_s, u"pw"_s, item.id());
    EXPECT_TRUE(vault.get(item.id())->lastUsedAt().has_value());
    EXPECT_GT(usage->scoreOf(item.id()), 0.0);

    // Without an id nothing is recorded.
    const double before = usage->scoreOf(item.id());
    copy(u"Password"_s, u"pw"_s);
    // The test does not advance the clock between the two readings, so the scores can be compared
    // exactly.
    EXPECT_EQ(usage->scoreOf(item.id()), before);
}

// A clipboard the system refuses to write.
class BrokenClipboard final : public ClipboardAdapter {
public:
    QCoro::Task<void> setText(QString, bool) override
    {
        throw std::runtime_error("clipboard unavailable");
        // Never reached, but it makes the function a coroutine: the exception travels in the task
        // and is rethrown to whoever awaits it, instead of leaving the call itself.
        co_return;
    }
    QCoro::Task<std::optional<QString>> getText() override { co_return std::nullopt; }
};

TEST_F(SensitiveCopyTest, AFailedWriteReachesTheCallerWithoutAToastButTheUseStaysRecorded)
{
    // Shares the fixture's usage service, so the score can be read below. The item is created
    // through this container's vault, because that is where this copy looks it up.
    rx::Container broken(clock, {rx::overrideWithValue(clipboardAdapterProvider,
                                                       std::shared_ptr<ClipboardAdapter>(
                                                           std::make_shared<BrokenClipboard>())),
                                 rx::overrideWithValue(usageStatsServiceProvider, usage)});
    VaultService& vault = broken.notifier(vaultServiceProvider);
    const VaultItem item = vault.create(VaultItem(VaultItemFields{.title = u"GitHub"_s}));
    EXPECT_THROW(pelmora::testing::waitFor(copySensitiveWithToast(&window, broken, u"Password"_s,
                                                                  u"pw"_s, item.id())),
                 std::runtime_error);
    settle();
    EXPECT_EQ(currentToast(), nullptr);
    // Both records exist although the write threw, so recording the use must not be made to depend
    // on a successful write.
    EXPECT_TRUE(vault.get(item.id())->lastUsedAt().has_value());
    EXPECT_GT(usage->scoreOf(item.id()), 0.0);
}

TEST_F(SensitiveCopyTest, AMissingUsageServiceIsLoggedAndTheCopyGoesOn)
{
    // Leaves usageStatsServiceProvider without an override, which is what makes recording the use
    // fail. The logger still writes to the fixture's list.
    rx::Container bare(clock, {rx::overrideWithValue(clipboardAdapterProvider,
                                                     std::shared_ptr<ClipboardAdapter>(clipboard)),
                               rx::overrideWith(loggerProvider, [this](rx::Ref&) {
                                   return log::Logger(u"[t] "_s,
                                                      [this](const QString& line) { logged.append(line); });
                               })});
    const QString secret = u"Zq9-never-logged"_s;
    pelmora::testing::waitFor(
        copySensitiveWithToast(&window, bare, u"Password"_s, secret, u"x"_s));
    settle();
    EXPECT_EQ(clipboardText(), secret);
    EXPECT_FALSE(toastText().isEmpty());
    // Exactly one line reports the failure, and the check after it searches all captured lines for
    // the secret, not just this one.
    EXPECT_EQ(logged.filter(u"usage stats recordUse failed"_s).size(), 1);
    EXPECT_TRUE(logged.filter(secret).isEmpty());
}

} // namespace
} // namespace pelmora::ui
