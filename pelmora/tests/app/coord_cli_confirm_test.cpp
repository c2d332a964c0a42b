// The command-line write confirmation: how each request looks, what the
// summary may show, and the poll's one-dialog-at-a-time flow over a fake core.
#include "pelmora/tests/app/coord_fixture.h"

#include "pelmora/app/cli_confirm.h"
#include "design_system/components/zavix_button.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

// Checks how a command-line write request is worded and cleaned, and how the coordinator asks a
// person about it and passes the answer to the core. The look and summary tests call plain
// functions with tables of cases. The flow tests put requests into a fake core, advance the
// fixture's time by poll ticks, and compare the recorded answers with what was pressed. A tick
// takes at most one request, and while its dialog is open further ticks check that request instead
// of polling. Allow needs a waiting time first; Deny works at once.
TEST(CliConfirmLookTest, TitleIconAndDangerByAction)
{
    struct Case {
        const char* action;
        const char* en;
        const char* zh;
        ZavixIcons icon;
        bool danger;
    };
    // Actions are matched exactly: "Delete" with a capital gets the general title and the alert
    // icon, the same as an unknown or empty action, and is not marked as dangerous.
    const Case cases[] = {
        {"create", "Confirm new item", "确认创建条目", ZavixIcons::plus, false},
        {"edit", "Confirm item change", "确认修改条目", ZavixIcons::edit, false},
        {"delete", "Confirm item deletion", "确认删除条目", ZavixIcons::trash, true},
        {"Delete", "Confirm command-line write", "确认 CLI 写操作", ZavixIcons::alert, false},
        {"move", "Confirm command-line write", "确认 CLI 写操作", ZavixIcons::alert, false},
        {"", "Confirm command-line write", "确认 CLI 写操作", ZavixIcons::alert, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const CliConfirmLook en = cliConfirmLook(QString::fromUtf8(c.action), false);
        const CliConfirmLook zh = cliConfirmLook(QString::fromUtf8(c.action), true);
        EXPECT_EQ(en.title, QString::fromUtf8(c.en));
        EXPECT_EQ(zh.title, QString::fromUtf8(c.zh));
        EXPECT_EQ(en.icon, c.icon);
        EXPECT_EQ(en.danger, c.danger);
        EXPECT_EQ(zh.danger, c.danger);
    }
}

// The summary holds text from outside, so characters that could reorder or hide parts of it are
// dropped, while line breaks, tabs and ordinary scripts are kept.
TEST(CliConfirmLookTest, SummaryLosesControlAndBidiCharacters)
{
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    // In the second row the escape character goes but its visible tail "[2J" stays, as the rest is
    // ordinary text. The literals are split after \x01 and \x7f because a hex escape would
    // otherwise swallow the following "b" or "d" as another digit.
    const Case cases[] = {
        {"plain text stays", u"Create \"Mail\"\n\tuser: a@b.c"_s, u"Create \"Mail\"\n\tuser: a@b.c"_s},
        {"C0, DEL and C1 go", u"a\x01" "b\x1b[2Jc\x7f" "d\u0085e\re"_s, u"ab[2Jcdee"_s},
        {"overrides and embeddings go", u"x\u202Eexe.txt\u202A\u202B\u202C\u202Dy"_s, u"xexe.txty"_s},
        {"isolates and marks go", u"\u2066a\u2067b\u2068c\u2069\u200Ed\u200F"_s, u"abcd"_s},
        {"other scripts and emoji stay", u"删除 «Ключ» 🔑"_s, u"删除 «Ключ» 🔑"_s},
        {"zero-width joiner stays", u"a\u200Db"_s, u"a\u200Db"_s},
        {"line and paragraph separators go", u"a\u2028b\u2029c"_s, u"abc"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitizeCliSummary(c.in), c.out);
    }
}

namespace {

// Fills the first four fields and leaves the structured parts empty, which is enough for the flow
// tests.
CliConfirmRequest request(quint64 id, const char* action, QString summary = u"Create login \"Mail\""_s,
                          QString requester = u"cli"_s)
{
    return {id, QString::fromLatin1(action), std::move(summary), std::move(requester)};
}

// Gives each test a started, unlocked coordinator over a fake core, with helpers that act and then
// let the resulting work finish.
class CliConfirmFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.start();
        f.setUnlocked(true);
    }
    // Asks the coordinator each time and gives null once the dialog has closed, so tests need not
    // keep a pointer that may have died.
    ConfirmDialog* dialog() { return f.coordinator->openCliConfirmDialog(); }
    // One poll tick.
    void tick() { f.advance(LifecycleCoordinator::kCliPollMs); }
    // Settling after the click lets the answer reach the fake core, so tests can read the recorded
    // result right away.
    void press(ZavixButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        f.settle();
    }
    // Allow once the dialog has been shown long enough to take it.
    void allow()
    {
        // Advancing the time also lets poll ticks run, and such a tick closes the dialog if its
        // request has gone; hence the check on the next line.
        f.advance(LifecycleCoordinator::kCliAllowArmMs);
        ASSERT_NE(dialog(), nullptr);
        press(dialog()->confirmButton());
    }
    // A key as the keyboard sends it: to the widget with the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Taking the focused widget, not a named button, makes the focus order part of what the
        // key tests prove.
        QWidget* focused = f.window->focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, k, modifiers);
        f.settle();
    }

    CoordFixture f;
};

} // namespace

TEST_F(CliConfirmFlowTest, AllowAndDenyAnswerTheCore)
{
    struct Case {
        const char* name;
        bool allow;
    };
    // Both rows use id 7 on the same coordinator, so a request already answered must not block a
    // later one with that id.
    for (const Case& c : {Case{"allow", true}, Case{"deny", false}}) {
        SCOPED_TRACE(c.name);
        f.core->resolved.clear();
        f.core->pending.push_back(request(7, "create"));
        tick();
        ConfirmDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->confirmButton()->label(), u"Allow"_s);
        EXPECT_EQ(d->cancelButton()->label(), u"Deny"_s);
        // Deny is pressed without any delay, whereas allow() first waits until the button takes
        // input.
        if (c.allow)
            allow();
        else
            press(d->cancelButton());
        EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{7, c.allow}}));
        EXPECT_FALSE(f.coordinator->cliConfirmDialogOpen());
    }
}

TEST_F(CliConfirmFlowTest, DismissingDenies)
{
    f.core->pending.push_back(request(3, "edit"));
    tick();
    ASSERT_NE(dialog(), nullptr);
    // A click on the barrier beside the card.
    QWidget* barrier = dialog()->parentWidget();
    ASSERT_NE(barrier, nullptr);
    // The point lies in the corner of the barrier, away from the card.
    QTest::mouseClick(barrier, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    f.settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{3, false}}));
}

TEST_F(CliConfirmFlowTest, TwoRequestsAreShownOneAfterTheOther)
{
    f.core->pending = {request(1, "create"), request(2, "delete")};
    tick();
    ASSERT_NE(dialog(), nullptr);
    // Taken while the first dialog is open, as the baseline for the two ticks that follow.
    const int pollsWithFirstOpen = f.core->polls;
    tick();
    tick();
    EXPECT_EQ(f.core->polls, pollsWithFirstOpen) << "no poll while a dialog is open";
    // The second request must wait in the core and not be taken early.
    EXPECT_EQ(f.core->pending.size(), 1u);

    // Pressed without allow(): the two ticks above supply the waiting time. If the poll interval
    // or the arming time changes, their sum must still reach kCliAllowArmMs.
    press(dialog()->confirmButton());
    EXPECT_EQ(dialog(), nullptr);
    // Closing a dialog does not bring up the next request by itself; the following poll does.
    tick();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->confirmButton()->options().danger) << "a deletion's Allow is danger-styled";
    press(dialog()->cancelButton());
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{1, true}, {2, false}}));
}

TEST_F(CliConfirmFlowTest, ASlowPollIsNotAskedAgainBeforeItsAnswer)
{
    f.core->pending = {request(1, "create"), request(2, "edit")};
    // While this completer is set, a poll in the fake core is counted but its answer is held back
    // until complete().
    f.core->holdPoll = async::Completer<void>();
    tick();
    tick();
    tick();
    EXPECT_EQ(f.core->polls, 1) << "asked again while the first poll waited";
    // Releases the waiting poll; clearing the holder afterwards lets later polls answer without
    // delay.
    f.core->holdPoll->complete();
    f.core->holdPoll.reset();
    f.settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(f.core->pending.size(), 1u) << "one request taken, one dialog";
    press(dialog()->cancelButton());
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{1, false}}));
}

// The coordinator may go (the window closing) while a poll waits for the
// core; the answer arriving later opens nothing and touches nothing.
TEST_F(CliConfirmFlowTest, APollAnsweredAfterTheCoordinatorIsGoneOpensNothing)
{
    f.core->pending = {request(5, "create")};
    f.core->holdPoll = async::Completer<void>();
    tick();
    ASSERT_EQ(f.core->polls, 1);

    // Destroys the coordinator while its poll is still suspended, so the answer below arrives with
    // no owner left.
    f.coordinator.reset();
    f.core->holdPoll->complete();
    f.core->holdPoll.reset();
    f.settle();
    // Proves that the held poll really went on to its end; without this the two checks below could
    // pass simply because nothing had run.
    EXPECT_TRUE(f.core->pending.empty()) << "the poll took its request";
    EXPECT_TRUE(f.window->findChildren<ConfirmDialog*>().isEmpty());
    // No denial is sent either, unlike on a lock, where the coordinator is still there to answer.
    EXPECT_TRUE(f.core->resolved.empty());
}

TEST_F(CliConfirmFlowTest, ALockClosesTheDialogAndDenies)
{
    f.core->pending.push_back(request(9, "delete"));
    tick();
    ASSERT_NE(dialog(), nullptr);
    // No tick follows: the lock itself must close the dialog and send the denial.
    f.setUnlocked(false);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{9, false}}));
    EXPECT_FALSE(f.coordinator->cliConfirmDialogOpen());
}

TEST_F(CliConfirmFlowTest, ADialogWhoseRequestWentAwayClosesUnanswered)
{
    f.core->pending = {request(11, "edit"), request(12, "create")};
    tick();
    ASSERT_NE(dialog(), nullptr);
    // With a dialog open, a tick asks whether request 11 is still waiting. It is, so the dialog
    // stays.
    tick();
    EXPECT_NE(dialog(), nullptr) << "stays while the core still holds the request";
    EXPECT_GT(f.core->waitingChecks, 0);

    // The tool gave up (or its request expired) in the core.
    f.core->gone.insert(11);
    tick();
    // Request 12 is already waiting, yet the tick that closes the old dialog does not open a new
    // one; that takes another tick.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(f.core->resolved.empty()) << "nothing answered for a request nobody waits for";
    EXPECT_FALSE(f.coordinator->cliConfirmDialogOpen());

    // The next request is shown as usual and its answer counts.
    tick();
    ASSERT_NE(dialog(), nullptr);
    allow();
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{12, true}}));
}

TEST_F(CliConfirmFlowTest, NoPollWhileLocked)
{
    f.setUnlocked(false);
    // Read after the lock, so polls made while unlocked do not count.
    const int polls = f.core->polls;
    f.core->pending.push_back(request(4, "create"));
    // Ten intervals pass, so a poll that was merely delayed would show up too.
    f.advance(10 * LifecycleCoordinator::kCliPollMs);
    EXPECT_EQ(f.core->polls, polls);
    EXPECT_EQ(dialog(), nullptr);

    f.setUnlocked(true);
    tick();
    EXPECT_NE(dialog(), nullptr) << "polling resumes with the next unlock";
    press(dialog()->cancelButton());
}

TEST_F(CliConfirmFlowTest, FailuresDenyOrRetryQuietly)
{
    // A failing poll is retried at the next tick without a word.
    f.core->pollFails = true;
    f.core->pending.push_back(request(5, "create"));
    // The failed poll leaves the request in the core, which is why the next successful tick can
    // still show it.
    tick();
    EXPECT_EQ(dialog(), nullptr);
    f.core->pollFails = false;
    tick();
    ASSERT_NE(dialog(), nullptr);

    // A failing answer is logged and the request denied.
    f.core->resolveFails = true;
    allow();
    // Allow was pressed, but as the core refused that answer, the record holds a denial and no
    // approval.
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{5, false}}));
    EXPECT_TRUE(f.logLines.contains(u"[Pelmora] CLI confirm dialog failed: core refused the answer"_s))
        << f.logLines.join('\n').toStdString();
    EXPECT_FALSE(f.coordinator->cliConfirmDialogOpen());
    // The earlier poll failure must leave no log line; the failing answer is logged because a
    // person's decision was lost.
    EXPECT_EQ(f.logLines.filter(u"poll"_s).size(), 0);
}

TEST(CliConfirmNoWindowTest, WithoutANavigatorTheRequestIsDenied)
{
    // With false as the second argument the fixture has no navigator, so there is nowhere to show
    // a dialog.
    CoordFixture f({}, false);
    f.start();
    f.setUnlocked(true);
    f.core->pending.push_back(request(6, "create"));
    // A single tick is enough: a request nobody can be asked about is denied at once, and the tool
    // is not left waiting.
    f.advance(LifecycleCoordinator::kCliPollMs);
    EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{6, false}}));
}

TEST_F(CliConfirmFlowTest, TheSummaryIsAScrollablePlainTextBox)
{
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << u"<b>item %1</b>"_s.arg(i);
    // Forty lines are more than the box can show, each with markup that must stay visible as text.
    // The override character at the end checks that cleaning also happens on the way into the
    // dialog.
    f.core->pending.push_back(request(8, "delete", lines.join('\n') + u"\u202Egpj.exe"_s));
    tick();
    ASSERT_NE(dialog(), nullptr);
    auto* box = dialog()->body()->findChild<QPlainTextEdit*>(u"cliConfirmSummary"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(box->toPlainText().startsWith(u"<b>item 0</b>\n"_s)) << "shown as typed, not as markup";
    EXPECT_FALSE(box->toPlainText().contains(QChar(0x202E)));
    // A range above zero means the text overflows the box. The layout may settle later, so this
    // waits up to two seconds of real time.
    EXPECT_TRUE(QTest::qWaitFor([box] { return box->verticalScrollBar()->maximum() > 0; }, 2000));
    EXPECT_LT(box->height(), dialog()->height());
    press(dialog()->cancelButton());
}

TEST_F(CliConfirmFlowTest, ChineseWindowGetsChineseTexts)
{
    // Set before the request arrives, so the dialog is built with this language.
    f.window->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    f.core->pending.push_back(request(10, "edit"));
    tick();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->confirmButton()->label(), u"允许"_s);
    EXPECT_EQ(dialog()->cancelButton()->label(), u"拒绝"_s);
    EXPECT_EQ(dialog()->accessibleName(), u"确认修改条目"_s);
    press(dialog()->cancelButton());
}

// A request that comes while the person types: the keys land on Deny, and
// for a second after the card appears neither Allow nor "Deny until locked"
// takes a key or a click (Tab passes them by); then both do.
TEST_F(CliConfirmFlowTest, OnlyDenyAnswersUntilTheDialogHasBeenSeen)
{
    // A step named with Space moves the focus first; Space itself follows at the end of the row's
    // list.
    enum class Input { enter, space, tabSpace, backtabSpace, clickAllow };
    struct Case {
        const char* name;
        qint64 waitedMs;
        std::vector<Input> inputs;
        // An empty value expects no answer, a different outcome from a denial.
        std::optional<bool> resolved; // none: still open
        bool untilLock;
    };
    const qint64 arm = LifecycleCoordinator::kCliAllowArmMs;
    // Before the delay Tab and Shift+Tab skip both disabled buttons, so Space presses neither.
    // Afterwards one Shift+Tab from Deny reaches "Deny until locked" and two reach Allow, which is
    // why the last two rows end in opposite answers. Enter without moving still denies after the
    // delay, since the focus stays on Deny.
    const Case cases[] = {
        {"Enter at once", 0, {Input::enter}, false, false},
        {"Space at once", 0, {Input::space}, false, false},
        // Tab passes the disabled buttons and lands in the summary.
        {"Tab then Space at once", 0, {Input::tabSpace}, std::nullopt, false},
        {"Shift+Tab then Space at once", 0, {Input::backtabSpace}, std::nullopt, false},
        {"a click on Allow at once", 0, {Input::clickAllow}, std::nullopt, false},
        {"a click on Allow just before the second", arm - 100, {Input::clickAllow}, std::nullopt, false},
        {"a click on Allow after the second", arm, {Input::clickAllow}, true, false},
        {"Enter after the second", arm, {Input::enter}, false, false},
        {"Shift+Tab then Space after the second", arm, {Input::backtabSpace}, false, true},
        {"Shift+Tab twice then Space after the second", arm, {Input::backtabSpace, Input::backtabSpace}, true, false},
    };
    // Raised before each request, starting at 101, so an answer to an earlier row cannot be taken
    // for this one.
    quint64 id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.core->resolved.clear();
        f.core->deniedUntilLock.clear();
        f.core->pending.push_back(request(++id, "delete", u"Delete login \"Mail\""_s, u"assistant"_s));
        tick();
        ConfirmDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(f.window->focusWidget(), d->cancelButton()) << "Deny is the focused default";
        if (c.waitedMs > 0)
            f.advance(c.waitedMs);
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            // Space goes out after the last movement alone: two backtabSpace steps send Shift+Tab,
            // Shift+Tab, Space. Sending it after each would press the button in between and close
            // the dialog early.
            const bool last = i + 1 == c.inputs.size();
            switch (c.inputs[i]) {
            case Input::enter: key(Qt::Key_Return); break;
            case Input::space: key(Qt::Key_Space); break;
            case Input::tabSpace:
                key(Qt::Key_Tab);
                if (last)
                    key(Qt::Key_Space);
                break;
            case Input::backtabSpace:
                key(Qt::Key_Backtab, Qt::ShiftModifier);
                if (last)
                    key(Qt::Key_Space);
                break;
            case Input::clickAllow: press(d->confirmButton()); break;
            }
        }
        if (!c.resolved) {
            EXPECT_TRUE(f.core->resolved.empty());
            // Compares with the pointer taken at the start, so a dialog closed and opened again
            // would fail here.
            ASSERT_EQ(dialog(), d) << "the dialog stays open";
            // Deny works at any time and clears the way for the next row's request.
            press(d->cancelButton());
            continue;
        }
        EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{id, *c.resolved}}));
        // "Deny until locked" is recorded twice, as an ordinary denial and in this list; a plain
        // Deny leaves the list empty.
        EXPECT_EQ(f.core->deniedUntilLock, c.untilLock ? std::vector<quint64>{id} : std::vector<quint64>{});
        EXPECT_EQ(dialog(), nullptr);
    }
}

// The first line names who asks, in the interface language.
TEST_F(CliConfirmFlowTest, TheDialogNamesWhoAsks)
{
    struct Case {
        const char* requester;
        bool zh;
        const char* begins;
    };
    // An unknown requester such as "something" gets a general wording and its raw name does not
    // open the sentence. Only the beginning is compared, as the rest depends on the request.
    const Case cases[] = {
        {"cli", false, "The command-line tool (pelmora-cli) is requesting"},
        {"assistant", false, "An AI assistant (through pelmora-cli mcp) is requesting"},
        {"extension", false, "The browser extension is requesting"},
        {"something", false, "A program on this computer is requesting"},
        {"cli", true, "命令行工具(pelmora-cli)请求"},
        {"assistant", true, "AI 助手(通过 pelmora-cli mcp)请求"},
        {"extension", true, "浏览器扩展请求"},
    };
    quint64 id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.requester) + (c.zh ? " zh" : " en"));
        // Set for every row, so the Chinese rows do not depend on the order of the table.
        f.window->setLocale(c.zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        f.core->pending.push_back(request(++id, "edit", u"Change login \"Mail\""_s, QString::fromLatin1(c.requester)));
        tick();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(dialog()->accessibleDescription().startsWith(QString::fromUtf8(c.begins)))
            << dialog()->accessibleDescription().toStdString();
        press(dialog()->cancelButton());
    }
}

// The summary follows the interface language: the core's English, or the
// same parts in Chinese; values stay as the core quoted them.
TEST(CliConfirmLookTest, TheSummaryFollowsTheInterfaceLanguage)
{
    // A change without a value says that the field is affected but not shown, as for the password.
    // In Chinese it reads as "set" when creating and as "changed" when editing.
    const QList<CliConfirmChange> created{{u"username"_s, u"\"bob\""_s}, {u"password"_s, std::nullopt},
                                          {u"tags"_s, u"\"work\""_s}};
    const QList<CliConfirmChange> changed{{u"title"_s, u"\"A\" -> \"B\""_s}, {u"notes"_s, std::nullopt}};
    struct Case {
        const char* name;
        CliConfirmRequest request;
        QString zh;
    };
    // The edit and delete rows carry an item id and show it; the create row has none and leaves
    // that part out. The last row has no structured parts, so even the Chinese interface falls
    // back to the core's own sentence.
    const Case cases[] = {
        {"create", {1, u"create"_s, u"Create login \"T\"…"_s, u"cli"_s, u"login"_s, u"T"_s, {}, created},
         u"创建登录信息\"T\"\n设置的字段:用户名、密码、标签\n  用户名:\"bob\"\n  密码:(已设置)\n  标签:\"work\""_s},
        {"edit", {2, u"edit"_s, u"Change…"_s, u"assistant"_s, u"secure_note"_s, u"A"_s, u"abc"_s, changed},
         u"修改安全备注\"A\"(ID abc)\n修改的字段:标题、备注\n  标题:\"A\" -> \"B\"\n  备注:(已修改)"_s},
        {"delete", {3, u"delete"_s, u"Delete…"_s, u"assistant"_s, u"password"_s, u"P"_s, u"xyz"_s, {}},
         u"删除密码\"P\"(ID xyz),条目将移入回收站"_s},
        {"no parts", {4, u"move"_s, u"Move item \"B\""_s, u"cli"_s}, u"Move item \"B\""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // English passes the core's summary through unchanged, so shortened texts such as
        // "Change…" are enough in the table.
        EXPECT_EQ(cliConfirmSummary(c.request, false), c.request.summary);
        EXPECT_EQ(cliConfirmSummary(c.request, true), c.zh);
    }
}

// A poll that took a request just before a lock opens nothing over the
// unlock page and denies it; a lock after the dialog opened closes it.
TEST_F(CliConfirmFlowTest, ALockAroundThePollsReplyShowsNothing)
{
    struct Case {
        const char* name;
        bool lockBeforeReply;
    };
    for (const Case& c : {Case{"lock before the poll's reply", true}, Case{"lock after the poll's reply", false}}) {
        SCOPED_TRACE(c.name);
        // Each row ends locked, and without this unlock the second one would get no poll.
        f.setUnlocked(true);
        f.core->resolved.clear();
        f.core->holdPoll.emplace();
        f.core->pending.push_back(request(31, "delete", u"Delete login \"Bank\" (id 31)"_s));
        // Starts the poll, which then waits for its held answer, leaving a gap in which the first
        // row can lock.
        tick();
        ASSERT_TRUE(f.core->holdPoll);
        // The request has been asked for but its answer is not back yet; the reply then meets a
        // locked vault and must not open a dialog.
        if (c.lockBeforeReply)
            f.setUnlocked(false);
        f.core->holdPoll->complete();
        f.core->holdPoll.reset();
        f.settle();
        if (!c.lockBeforeReply) {
            ASSERT_NE(dialog(), nullptr);
            f.setUnlocked(false);
        }
        EXPECT_EQ(dialog(), nullptr);
        // A dialog closed through deleteLater() remains a child of the window until its deferred
        // deletion is processed, so that is forced before searching.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.window->findChildren<ConfirmDialog*>().isEmpty()) << "nothing of it over the unlock page";
        // Both orders end in the same single denial, so the tool gets its answer whichever came
        // first.
        EXPECT_EQ(f.core->resolved, (std::vector<std::pair<quint64, bool>>{{31, false}}));
        EXPECT_FALSE(f.coordinator->cliConfirmDialogOpen());
    }
}
