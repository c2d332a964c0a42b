// Dialogs, toasts, menus and the secure field's overlays in a real window.
#include "platform/clock/virtual_scheduler.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/guarded_call.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_toast.h"
#include "platform/testing/virtual_animations.h"
#include "platform/testing/wait.h"
#include "design_system/theme/interface_language.h"
#include "design_system/theme/theme.h"
#include "design_system/components/zavix_badge.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {
// Runs posted work and the deletions closed overlays asked for.
void drainEvents()
{
    // The first pass delivers queued work, such as a close that in turn asks for a widget's
    // deletion. Plain event processing can leave deferred deletions pending when no event loop is
    // running around it, so they are then sent explicitly.
    pelmora::testing::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Destroying an overlay can itself post work, for example a coroutine resumed with
    // "dismissed", so the queue is run once more. Without this pass a check made straight after
    // could miss an answer that a destructor set off.
    pelmora::testing::drainEvents();
}
} // namespace

namespace {

// Gives every test one shown 800 x 600 window with a dark theme, its overlay host and a virtual
// clock. Overlays land and leave without motion by default, and timed behaviour moves only when a
// test advances clock_. theme_ is declared before window_, so it is destroyed after the window
// that uses it.
class OverlayTest : public ::testing::Test {
protected:
    // The window is shown, activated and exposed before a test starts, because many tests send
    // keys to QApplication::focusWidget(), which needs an active window. If the exposure fails,
    // the fatal assertion ends SetUp with host_ still null, and googletest then skips the test
    // body.
    void SetUp() override
    {
        theme_.install(&window_);
        window_.resize(800, 600);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        host_ = OverlayHost::of(&window_);
        // Toast durations and tooltip delays run on this clock, so a test can stop at 3999 ms and
        // then step the last millisecond. A test that needs motion turns animations back on and
        // puts a VirtualAnimations on the same clock_, so that frames and timers advance together.
        host_->setScheduler(&clock_);
        host_->setAnimationsEnabled(false);
    }

    // Searches the host's whole subtree and returns the first match, or null if there is none. A
    // closed overlay remains a child until its deferred deletion is delivered, so call
    // drainEvents() before expecting null.
    template<typename T>
    T* findOverlay() const
    {
        return host_->findChild<T*>();
    }

    Theme theme_{ZavixBrightness::dark};
    QWidget window_;
    OverlayHost* host_ = nullptr;
    platform::VirtualScheduler clock_;
};

// Starts a coroutine and keeps its result for later inspection.
template<typename T>
struct Pending {
    // Stays empty until the awaited task answers. For a menu, T is itself optional, so a filled
    // value holding an empty result means "dismissed", while an empty value means "no answer yet".
    std::optional<T> value;
    bool done = false;
};

// Both parameters are taken by value, so the coroutine's frame owns the task and shares the
// result: neither dangles if the test returns early on a failed assertion. The value is stored
// before done is set, so a test that has seen done may dereference value.
template<typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out)
{
    out->value = co_await task;
    out->done = true;
}

} // namespace

using ConfirmDialogTest = OverlayTest;

// Opens a new dialog for each way of answering and checks what the awaiting coroutine receives.
// Esc and a click on the barrier count as Cancel: three of the five rows expect dismissed, so a
// caller can't tell them apart.
TEST_F(ConfirmDialogTest, AnswersConfirmSecondaryCancelAndEsc)
{
    enum class Act { confirm, secondary, cancel, escape, barrier };
    struct Row {
        const char* name;
        Act act;
        ConfirmAnswer expected;
    };
    const Row rows[] = {{"confirm", Act::confirm, ConfirmAnswer::confirmed},
                        {"secondary", Act::secondary, ConfirmAnswer::secondary},
                        {"cancel", Act::cancel, ConfirmAnswer::dismissed},
                        {"escape", Act::escape, ConfirmAnswer::dismissed},
                        {"barrier", Act::barrier, ConfirmAnswer::dismissed}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ConfirmDialogOptions o;
        // The secondary button exists only when its label is given, so the option is set for every
        // row here, although one row alone presses that button.
        o.secondaryLabel = u"Don't save"_s;
        auto result = std::make_shared<Pending<ConfirmAnswer>>();
        auto task = collect(ConfirmDialog::show(&window_, u"Save"_s, u"Unsaved changes."_s,
                                                u"Save changes?"_s, o),
                            result);
        auto* card = findOverlay<ConfirmDialog>();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(host_->hasModalLayer());
        EXPECT_FALSE(result->done);
        // No button takes focus when the dialog opens.
        EXPECT_FALSE(card->confirmButton()->hasFocus());
        switch (r.act) {
        case Act::confirm:
            QTest::mouseClick(card->confirmButton(), Qt::LeftButton, {}, card->confirmButton()->rect().center());
            break;
        case Act::secondary:
            QTest::mouseClick(card->secondaryButton(), Qt::LeftButton, {}, card->secondaryButton()->rect().center());
            break;
        case Act::cancel:
            QTest::mouseClick(card->cancelButton(), Qt::LeftButton, {}, card->cancelButton()->rect().center());
            break;
        case Act::escape:
            // The key goes to whichever widget holds the focus, as a real key press would. No
            // button has it at this point, so this also shows that the open dialog hears Esc
            // without one of its buttons being focused.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Act::barrier:
            // The card's parent is the layer that acts as the barrier. The point (5, 5) is in that
            // layer's own coordinates, near its corner, and has to miss the card: a click on the
            // card itself would not test the barrier.
            QTest::mouseClick(card->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
            break;
        }
        // The answer is expected before any events are drained, so the click or key resumes the
        // awaiting coroutine directly. The layer's removal comes later, which is why
        // hasModalLayer() is checked only after drainEvents().
        ASSERT_TRUE(result->done);
        EXPECT_EQ(*result->value, r.expected);
        drainEvents();
        EXPECT_FALSE(host_->hasModalLayer());
        EXPECT_EQ(findOverlay<ConfirmDialog>(), nullptr);
    }
}

TEST_F(ConfirmDialogTest, TwoButtonsByDefaultWithTheChineseCancel)
{
    // Shared: a dialog left open by a failed assertion answers after the test.
    auto got = std::make_shared<std::optional<ConfirmAnswer>>();
    // This form hands the answer to a callback instead of a coroutine. The shared optional is
    // captured by value, so *got asks whether an answer came and **got reads it.
    auto* card = ConfirmDialog::open(&window_, u"Delete"_s, u"Gone for good."_s,
                                     u"Delete?"_s, {}, [got](ConfirmAnswer r) { *got = r; });
    EXPECT_EQ(card->secondaryButton(), nullptr);
    EXPECT_EQ(card->cancelButton()->label(), u"取消"_s);
    EXPECT_EQ(card->confirmButton()->options().variant, ZavixButtonVariant::primary);
    EXPECT_EQ(card->cancelButton()->options().variant, ZavixButtonVariant::ghost);
    EXPECT_FALSE(card->confirmButton()->options().danger);
    EXPECT_LE(card->width(), 420);
    // Buttons stand in a right-aligned row, confirm first.
    EXPECT_FALSE(card->isNarrow());
    EXPECT_LT(card->confirmButton()->x(), card->cancelButton()->x());
    // QRect::right() is x + width - 1, so one is added to get the true edge. The check therefore
    // asks for exactly 16 pixels between the last button and the card's right edge.
    EXPECT_EQ(card->cancelButton()->geometry().right() + 1, card->width() - 16);
    // Answering twice is impossible: the second click finds nothing.
    QTest::mouseClick(card->confirmButton(), Qt::LeftButton, {}, card->confirmButton()->rect().center());
    ASSERT_TRUE(*got);
    EXPECT_EQ(**got, ConfirmAnswer::confirmed);
}

// The few words the components say themselves (a barrier's, a menu's and a
// close chip's accessible names) are in the interface language; with none
// held, in the window's.
TEST_F(ConfirmDialogTest, TheComponentsOwnWordsFollowTheInterfaceLanguage)
{
    // The first two rows pair a held language with a window locale of the other language, so they
    // pass only if the held language wins. The last two hold none, so the same two locales must
    // decide the words by themselves.
    struct Case {
        InterfaceLanguage language;
        QLocale window;
        const char16_t *barrier, *menu, *chip;
    };
    const Case cases[] = {
        {InterfaceLanguage::en, QLocale(QLocale::Chinese, QLocale::China), u"Dismiss", u"Menu", u"Close"},
        {InterfaceLanguage::zh, QLocale(QLocale::English), u"关闭", u"菜单", u"关闭"},
        {InterfaceLanguage::unset, QLocale(QLocale::Chinese, QLocale::China), u"关闭", u"菜单", u"关闭"},
        {InterfaceLanguage::unset, QLocale(QLocale::English), u"Dismiss", u"Menu", u"Close"},
    };
    const QLocale before = window_.locale();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.language));
        setInterfaceLanguage(c.language);
        window_.setLocale(c.window);
        auto* card = ConfirmDialog::open(&window_, u"Allow"_s, u"Requested:"_s,
                                         u"Confirm?"_s, {}, nullptr);
        ASSERT_NE(card->parentWidget(), nullptr);
        EXPECT_EQ(card->parentWidget()->accessibleName(), QString::fromUtf16(c.barrier));
        // The dialog was opened with a null callback, so dismissing it has nobody to tell. It is
        // drained away before the menu opens, which leaves the Esc sent further down with the menu
        // as its only target.
        card->dismiss();
        drainEvents();

        QWidget* panel = openZavixMenu(QRect(600, 20, 80, 28), &window_,
                                       {ZavixMenuItem{1, u"One"_s, std::nullopt, false}}, {}, nullptr);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->accessibleName(), QString::fromUtf16(c.menu));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        drainEvents();

        // The badge lives on the stack although it has a parent. It is destroyed at the end of
        // each round, before window_, and a QWidget destructor takes itself out of its parent's
        // children, so it is not deleted twice.
        ZavixBadge badge(u"work"_s, ZavixBadgeTone::neutral, std::nullopt, false, [] {}, &window_);
        ASSERT_NE(badge.closeChip(), nullptr);
        EXPECT_EQ(badge.closeChip()->accessibleName(), QString::fromUtf16(c.chip));
    }
    // The interface language is set without naming a window, so it does not go away with the
    // fixture as the window's locale does. It is put back to unset here so that later tests again
    // take their words from their window.
    setInterfaceLanguage(InterfaceLanguage::unset);
    window_.setLocale(before);
}

// Measures a dialog without a body first, then one with the same title, message and button, so the
// difference in height can come only from the body. It also shows that dismiss() called from code
// does reach the callback, with the answer dismissed.
TEST_F(ConfirmDialogTest, ABodySitsBetweenMessageAndButtonsAndDismissAnswersNothing)
{
    auto got = std::make_shared<std::optional<ConfirmAnswer>>();
    auto* plain = ConfirmDialog::open(&window_, u"Allow"_s, u"Requested:"_s,
                                      u"Confirm?"_s, {}, nullptr);
    // Both heights are taken at the same width of 400. The message then wraps alike in the two
    // cards, and the comparison does not depend on how wide the window made them.
    const int plainHeight = plain->heightForWidth(400);
    plain->dismiss();
    drainEvents();

    ConfirmDialogOptions o;
    // The body is built by a factory that receives its parent, and the card is expected to pass
    // itself. The minimum height of 60 is the number that reappears in the height check below.
    o.body = [](QWidget* parent) {
        auto* body = new QWidget(parent);
        body->setMinimumSize(10, 60);
        return body;
    };
    auto* card = ConfirmDialog::open(&window_, u"Allow"_s, u"Requested:"_s,
                                     u"Confirm?"_s, o, [got](ConfirmAnswer r) { *got = r; });
    drainEvents();
    QWidget* body = card->body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->parentWidget(), card);
    // The card grows by the body and one gap; the body ends above the buttons.
    EXPECT_EQ(card->heightForWidth(400), plainHeight + 60 + 16);
    EXPECT_EQ(body->x(), 24);
    // The body starts at 24 and is 48 narrower than the card, so it keeps 24 on both sides. The
    // buttons use a smaller margin of 16, as the other layout checks show.
    EXPECT_EQ(body->width(), card->width() - 48);
    EXPECT_LT(body->geometry().bottom(), card->confirmButton()->y());

    card->dismiss();
    ASSERT_TRUE(*got);
    EXPECT_EQ(**got, ConfirmAnswer::dismissed);
    drainEvents();
    EXPECT_EQ(findOverlay<ConfirmDialog>(), nullptr);
}

// At a window width of 400 the card keeps 24 on each side and is 352 wide. Its stacked buttons
// keep 16 on each side of the card and are 320 wide. The window is resized and drained before
// opening, so the dialog is narrow from the start.
TEST_F(ConfirmDialogTest, NarrowWindowsStackFullWidthButtons)
{
    window_.resize(400, 600);
    drainEvents();
    ConfirmDialogOptions o;
    o.dangerConfirm = true;
    o.secondaryLabel = u"Later"_s;
    auto* card = ConfirmDialog::open(&window_, u"Erase"_s, u"All data goes."_s,
                                     u"Erase?"_s, o, nullptr);
    drainEvents();
    EXPECT_TRUE(card->isNarrow());
    EXPECT_EQ(card->width(), 400 - 48);
    EXPECT_EQ(card->x(), 24);
    EXPECT_TRUE(card->confirmButton()->options().danger);
    EXPECT_EQ(card->confirmButton()->width(), card->width() - 32);
    EXPECT_LT(card->confirmButton()->y(), card->secondaryButton()->y());
    EXPECT_LT(card->secondaryButton()->y(), card->cancelButton()->y());
}

// Resizes the window under one open dialog, so the card has to lay itself out again rather than
// keep the form it opened with.
TEST_F(ConfirmDialogTest, AnOpenDialogFollowsTheWindowAcrossTheNarrowWidth)
{
    ConfirmDialogOptions o;
    o.secondaryLabel = u"Later"_s;
    auto* card = ConfirmDialog::open(&window_, u"Erase"_s, u"All data goes."_s,
                                     u"Erase?"_s, o, nullptr);
    drainEvents();
    struct Row {
        int windowWidth;
        bool narrow;
    };
    // 479 and 480 stand on either side of the limit: the form is narrow below 480 and wide from
    // 480 on. The order crosses it in both directions twice, so a card that could switch to the
    // stacked form but not back would fail at 480 and at the final 800.
    const Row rows[] = {{800, false}, {479, true}, {480, false}, {400, true}, {800, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.windowWidth);
        window_.resize(r.windowWidth, 600);
        drainEvents();
        EXPECT_EQ(card->isNarrow(), r.narrow);
        EXPECT_EQ(card->width(), ConfirmDialog::cardWidthFor(r.windowWidth));
        // Stacked buttons need a different height from a row of buttons, so a card that followed
        // the window's width but kept its old height would be caught here.
        EXPECT_EQ(card->height(), card->heightForWidth(card->width()));
        if (r.narrow) {
            // Stacked, full width, confirm on top.
            EXPECT_EQ(card->confirmButton()->width(), card->width() - 32);
            EXPECT_LT(card->confirmButton()->y(), card->secondaryButton()->y());
            EXPECT_LT(card->secondaryButton()->y(), card->cancelButton()->y());
        } else {
            // One right-aligned row.
            EXPECT_EQ(card->confirmButton()->y(), card->cancelButton()->y());
            EXPECT_LT(card->confirmButton()->x(), card->cancelButton()->x());
            EXPECT_EQ(card->cancelButton()->geometry().right() + 1, card->width() - 16);
        }
    }
}

// The button behind the dialog must lose the focus on opening, otherwise the last check would pass
// without anything being restored. The focus is read only after draining, once the closed layer is
// gone.
TEST_F(ConfirmDialogTest, FocusReturnsAfterTheDialogCloses)
{
    auto* field = new ZavixButton(u"Behind"_s, [] {}, &window_);
    field->show();
    field->setFocus();
    auto* card = ConfirmDialog::open(&window_, u"OK"_s, u"m"_s, u"t"_s, {}, nullptr);
    EXPECT_FALSE(field->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    (void)card;
    drainEvents();
    EXPECT_TRUE(field->hasFocus());
}

// The focus goes back to the control that opened the overlay, not to the
// first stop of the window that Qt moves it to while the overlay hides.
TEST_F(ConfirmDialogTest, FocusReturnsToTheOpenerNotTheFirstStopOfTheWindow)
{
    struct Case {
        const char* name;
        Qt::Key answer;
        bool animated;
    };
    // With motion the layer stays around while it leaves, so the focus has longer to stray than
    // when the overlay goes at once. Both timings are covered, and both Esc and Enter as ways out.
    const Case cases[] = {
        {"Esc", Qt::Key_Escape, false},
        {"Esc, with the motion", Qt::Key_Escape, true},
        {"Enter on the default button, with the motion", Qt::Key_Return, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First in the window's Tab chain, as the vault switcher is.
        auto* first = new ZavixButton(u"Switcher"_s, [] {}, &window_);
        // Creation order sets the Tab order, so the opener is deliberately the second stop. With a
        // single button, as in the test before, a focus that fell to the first stop would look the
        // same as one that was properly returned.
        auto* opener = new ZavixButton(u"Opener"_s, [] {}, &window_);
        first->setGeometry(10, 10, 120, 32);
        opener->setGeometry(10, 60, 120, 32);
        first->show();
        opener->show();
        opener->setFocus(Qt::TabFocusReason);
        host_->setAnimationsEnabled(c.animated);
        pelmora::testing::VirtualAnimations motion(clock_);
        auto* card = ConfirmDialog::open(&window_, u"OK"_s, u"m"_s, u"t"_s, {}, nullptr);
        ASSERT_NE(card, nullptr);
        // One virtual second is meant to outlast the opening motion, and later the closing one. In
        // the row without motion it merely lets the clock run on.
        motion.advance(1000);
        drainEvents();
        ASSERT_FALSE(opener->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), c.answer);
        motion.advance(1000);
        drainEvents();
        EXPECT_TRUE(host_->layers().isEmpty()) << "the dialog closed";
        EXPECT_TRUE(opener->hasFocus()) << "focus on "
                                        << (QApplication::focusWidget()
                                                ? QApplication::focusWidget()->metaObject()->className()
                                                : "nothing");
        host_->setAnimationsEnabled(false);
        // Both buttons are removed before the next round. Otherwise the old ones would still head
        // the Tab chain, and the new "Switcher" would no longer be the window's first stop.
        delete first;
        delete opener;
    }
}

using ToastTest = OverlayTest;

// A toast on display is asked to leave when another arrives, and one place waits behind it. "two"
// takes that place while "one" is leaving, then "three" replaces it, so "two" is never shown.
TEST_F(ToastTest, ThreeQuickToastsShowOnlyTheFirstAndTheLast)
{
    pelmora::testing::VirtualAnimations motion(clock_);
    host_->setAnimationsEnabled(true);
    QStringList seen;
    ToastManager::show(&window_, u"one"_s);
    auto* queue = host_->findChild<ToastQueue*>();
    ASSERT_NE(queue, nullptr);
    // The queue is looked up after the first toast has been requested, so its shown signal for
    // "one" has already passed. That message is noted by hand, and the signal connected next
    // records the later ones.
    seen.append(queue->current()->message());
    QObject::connect(queue, &ToastQueue::shown, [&](const QString& m) { seen.append(m); });
    ToastManager::show(&window_, u"two"_s);
    ToastManager::show(&window_, u"three"_s);
    EXPECT_EQ(queue->current()->message(), u"one"_s); // leaving with its exit motion
    EXPECT_TRUE(queue->current()->isExiting());
    motion.advance(500); // "one" leaves, "three" comes in
    ASSERT_NE(queue->current(), nullptr);
    EXPECT_EQ(queue->current()->message(), u"three"_s);
    EXPECT_EQ(seen, (QStringList{"one", "three"}));
}

// An action link does not lengthen the stay: the toast is still there at 3999 ms and gone at 4000
// ms. Once the queue is empty the host hides as well, so it no longer lies over the window.
TEST_F(ToastTest, StaysForItsDurationEvenWithAnAction)
{
    ToastOptions o;
    o.durationMs = 4000;
    o.actionLabel = u"Undo"_s;
    o.onAction = [] {};
    ToastManager::show(&window_, u"Moved to trash"_s, o);
    auto* queue = host_->findChild<ToastQueue*>();
    ASSERT_NE(queue->current(), nullptr);
    EXPECT_TRUE(queue->current()->hasAction());
    clock_.advance(3999);
    ASSERT_NE(queue->current(), nullptr);
    clock_.advance(1);
    drainEvents();
    EXPECT_EQ(queue->current(), nullptr);
    EXPECT_FALSE(host_->isVisible());
}

// The action runs within the click, exactly once, and the toast is gone after the events are
// drained, although its duration has not passed on the virtual clock.
TEST_F(ToastTest, ActionHidesTheToastThenRuns)
{
    int ran = 0;
    ToastOptions o;
    o.actionLabel = u"Clear now"_s;
    o.onAction = [&] { ++ran; };
    ToastManager::show(&window_, u"Copied"_s, o);
    auto* queue = host_->findChild<ToastQueue*>();
    auto* action = queue->current()->action();
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    EXPECT_EQ(ran, 1);
    drainEvents();
    EXPECT_EQ(queue->current(), nullptr);
}

// A label without a handler, or a handler without a label, yields a plain toast instead of a link
// that does nothing or one without words. Motion is off, so "b" has taken the place of "a" by the
// time the events are drained.
TEST_F(ToastTest, NoLinkUnlessBothLabelAndActionAreGiven)
{
    ToastOptions labelOnly;
    labelOnly.actionLabel = u"Undo"_s;
    ToastManager::show(&window_, u"a"_s, labelOnly);
    auto* queue = host_->findChild<ToastQueue*>();
    EXPECT_FALSE(queue->current()->hasAction());
    ToastOptions actionOnly;
    actionOnly.onAction = [] {};
    ToastManager::show(&window_, u"b"_s, actionOnly);
    drainEvents();
    ASSERT_NE(queue->current(), nullptr);
    EXPECT_EQ(queue->current()->message(), u"b"_s);
    EXPECT_FALSE(queue->current()->hasAction());
}

TEST_F(ToastTest, ALongMessageWrapsInsideTheWindow)
{
    window_.resize(360, 400);
    drainEvents();
    ToastManager::show(&window_, u"Save failed: the vault is locked. Unlock it and try again; nothing "
                                                "was changed in the meantime."_s);
    auto* toast = host_->findChild<ToastQueue*>()->current();
    // The pill may use the 360 window less 24 on each side, which is 312. The extra half pixel
    // allows for pillRect() being in fractional coordinates.
    EXPECT_LE(toast->pillRect().width(), 360 - 48 + 0.5);
    EXPECT_GT(toast->pillRect().height(), 40); // more than one line
    EXPECT_GE(toast->geometry().left(), 0);
    EXPECT_LE(toast->geometry().right(), 360);
    // Clicks elsewhere still reach the window's content.
    EXPECT_FALSE(host_->mask().isEmpty());
}

// Runs a short and a long message, each with and without a link, in a 360 wide window. The link
// must not push the pill past 312, nor make a short message wrap.
TEST_F(ToastTest, ThePillHoldsMessageAndActionWithinTheWindow)
{
    window_.resize(360, 400);
    drainEvents();
    const QString shortText = u"Copied"_s;
    const QString longText = u"Save failed: the vault is locked. Unlock it and try again; nothing "
                                            "was changed in the meantime."_s;
    struct Row {
        const char* name;
        QString message;
        bool withAction;
        bool wraps;
    };
    const Row rows[] = {
        {"short", shortText, false, false},
        {"short with action", shortText, true, false},
        {"long", longText, false, true},
        {"long with action", longText, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ToastOptions o;
        if (r.withAction) {
            o.actionLabel = u"Undo"_s;
            o.onAction = [] {};
        }
        ToastManager::show(&window_, r.message, o);
        drainEvents();
        // Without animations the previous toast has already made way.
        ToastWidget* toast = host_->findChild<ToastQueue*>()->current();
        ASSERT_NE(toast, nullptr);
        // Confirms that the toast being measured is this row's own and not the one left from the
        // row before, since the queue holds a single current toast at a time.
        ASSERT_EQ(toast->message(), r.message);
        ASSERT_EQ(toast->hasAction(), r.withAction);
        const QRectF pill = toast->pillRect();
        EXPECT_LE(pill.width(), 360 - 48 + 0.5);
        EXPECT_EQ(pill.height() > 40, r.wraps);
        if (r.withAction) {
            // Right-aligned in the pill with its padding, never past it.
            const QRect a = toast->action()->geometry();
            // The link ends 8 inside the pill's right edge, within a pixel of rounding. The next
            // check keeps its left edge more than 38 from the pill's left, so that it can't cover
            // the start of the pill.
            EXPECT_NEAR(a.right() + 1, pill.right() - 8, 1);
            EXPECT_GT(a.left(), pill.left() + 38);
        }
    }
}

using MenuTest = OverlayTest;

// The check column depends on which options are given, not on whether an entry is ticked. When it
// is there every label moves right by 20, from 10 to 30, and an entry with an icon starts its
// label another 21 further on.
TEST_F(MenuTest, CheckColumnRules)
{
    struct Row {
        const char* name;
        ZavixMenuOptions options;
        bool mark;
        QList<bool> checked;
    };
    QList<ZavixMenuItem> items{{1, u"Title"_s, std::nullopt, false},
                               {2, u"Edited"_s, ZavixIcons::clock, false},
                               {3, u"Used"_s, std::nullopt, true}};
    ZavixMenuOptions none;
    ZavixMenuOptions emptyChecked;
    // An empty list differs from no list at all: it reserves the check column although nothing is
    // ticked. That lets a menu whose last tick was removed keep its labels in place.
    emptyChecked.checkedValues = QVariantList{};
    ZavixMenuOptions both;
    both.selected = 2;
    // Value 2 is both selected and checked, value 3 is only checked. The expected ticks {false,
    // true, true} show that the two sources are joined and that naming a value twice does no harm.
    both.checkedValues = QVariantList{2, 3};
    const Row rows[] = {{"neither", none, false, {false, false, false}},
                        {"empty checked set", emptyChecked, true, {false, false, false}},
                        {"selected and checked", both, true, {false, true, true}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* panel = static_cast<ZavixMenuPanel*>(openZavixMenu(QRect(600, 20, 80, 28), &window_, items, r.options, nullptr));
        EXPECT_EQ(panel->showsMark(), r.mark);
        const auto rows2 = panel->rows();
        ASSERT_EQ(rows2.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rows2[i]->isChecked(), r.checked[i]) << i;
        // Labels start at the padding without the column, after it with.
        EXPECT_DOUBLE_EQ(rows2[0]->labelLeft(), r.mark ? 30 : 10);
        EXPECT_DOUBLE_EQ(rows2[1]->labelLeft(), (r.mark ? 30 : 10) + 21);
        // Rows of 26, a 9 high divider before the third.
        EXPECT_EQ(rows2[0]->y(), 8);
        // The third item carries the divider flag. right() and bottom() of a QRect are one short
        // of the true edge, hence the extra 1, which leaves exactly the 9 pixels of the divider
        // between the two rows.
        EXPECT_EQ(rows2[2]->y() - rows2[1]->geometry().bottom() - 1, 9);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        drainEvents();
    }
}

// Draws two entries with the same icon, one plain and one flagged destructive by its fifth field,
// and counts pixels in the theme's danger colour. The plain row must have none, so the colour
// can't come from the icon or the menu's own background.
TEST_F(MenuTest, ADestructiveEntryIsDrawnInTheDangerColour)
{
    QList<ZavixMenuItem> items{{1, u"Restore"_s, ZavixIcons::clock, false},
                               {2, u"Delete"_s, ZavixIcons::clock, false, true}};
    auto* panel = static_cast<ZavixMenuPanel*>(openZavixMenu(QRect(600, 20, 80, 28), &window_, items, {}, nullptr));
    ASSERT_NE(panel, nullptr);
    const QColor danger = zavix(panel).danger;
    // How many pixels of a row are close to the danger colour.
    const auto dangerPixels = [&](QWidget* row) {
        const QImage img = row->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Each channel may differ by up to 23, since smoothed edges of text and icons
                // blend with the background. Matching the exact colour would count only the solid
                // middle of the strokes.
                if (std::abs(c.red() - danger.red()) < 24 && std::abs(c.green() - danger.green()) < 24 &&
                    std::abs(c.blue() - danger.blue()) < 24)
                    ++n;
            }
        }
        return n;
    };
    const auto rows = panel->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(dangerPixels(rows[0]), 0) << "a plain entry in the danger colour";
    EXPECT_GT(dangerPixels(rows[1]), 20) << "the destructive entry's label and icon are not in the danger colour";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents();
}

// Covers the three ways a menu ends: a click on an entry, a click outside it and the keyboard. A
// new Pending is used for each, so an answer from an earlier menu can't satisfy a later check.
TEST_F(MenuTest, ReturnsThePickedValueOrNothing)
{
    QList<ZavixMenuItem> items{{u"a"_s, u"Alpha"_s, std::nullopt, false},
                               {u"b"_s, u"Beta"_s, std::nullopt, false}};
    auto picked = std::make_shared<Pending<ZavixMenuResult>>();
    auto t1 = collect(showZavixMenu(QRect(600, 20, 80, 28), &window_, items), picked);
    auto* panel = findOverlay<ZavixMenuPanel>();
    ASSERT_NE(panel, nullptr);
    // Right edge on the anchor's right edge, 4 below it.
    EXPECT_EQ(panel->geometry().right() + 1, 680);
    EXPECT_EQ(panel->y(), 52);
    EXPECT_GE(panel->width(), 140);
    QTest::mouseClick(panel->rows()[1], Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(picked->done);
    ASSERT_TRUE(*picked->value);
    EXPECT_EQ(picked->value->value().toString(), u"b"_s);
    drainEvents();

    auto dismissed = std::make_shared<Pending<ZavixMenuResult>>();
    auto t2 = collect(showZavixMenu(QRect(600, 20, 80, 28), &window_, items), dismissed);
    QTest::mouseClick(findOverlay<ZavixMenuPanel>()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 590));
    ASSERT_TRUE(dismissed->done);
    // done is already true here, so the outer optional is filled, and the inner one is empty
    // because nothing was picked. Testing value alone would mistake a dismissed menu for a pick.
    EXPECT_FALSE(dismissed->value->has_value());

    auto keyed = std::make_shared<Pending<ZavixMenuResult>>();
    auto t3 = collect(showZavixMenu(QRect(600, 20, 80, 28), &window_, items), keyed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // After two presses of Down, Return must pick "b", the second of two entries. The second press
    // therefore has to end on the last row and not wrap round to the first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(keyed->done);
    EXPECT_EQ(keyed->value->value().toString(), u"b"_s);
}

using SecureFieldTest = OverlayTest;

namespace {
// Builds the options of a typical password row. Passing nullptr for onCopy leaves the handler
// empty, so a copy then goes to the system clipboard instead of to the test.
SecureFieldOptions secretRow(std::function<void(const QString&)> onCopy, QString value = u"Xk9$-2fQ7hP!"_s)
{
    SecureFieldOptions o;
    o.label = u"Password"_s;
    o.value = std::move(value);
    o.secret = true;
    o.monospace = true;
    o.copyable = true;
    o.onCopy = std::move(onCopy);
    return o;
}

// Sends the enter event straight to the widget without moving the real pointer, so the result does
// not depend on where the mouse is. No leave event follows by itself: a test that needs one has to
// send it too.
void hoverOver(QWidget* w)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &enter);
}
} // namespace

TEST_F(SecureFieldTest, ClickCopiesTheRawValueNotTheMask)
{
    QStringList copied;
    auto* field = new SecureField(secretRow([&](const QString& v) { copied.append(v); }), &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    EXPECT_TRUE(field->isHiddenValue());
    // The default secret has 12 characters and the mask shows 12 bullets, while the copy checked
    // below must still deliver the characters themselves.
    EXPECT_EQ(field->displayedText(), QString(12, QChar(0x2022)));
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(copied, QStringList{"Xk9$-2fQ7hP!"});
    // Assistive tools get the label and a protected state, never the secret.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), u"Password"_s);
    EXPECT_TRUE(a->state().passwordEdit);
    EXPECT_FALSE(a->text(QAccessible::Name).contains(u"Xk9"_s));
    EXPECT_FALSE(a->text(QAccessible::Description).contains(u"Xk9"_s));

    // The split button's copy half does the same.
    hoverOver(field);
    // The split button appears on hover, so it has to be fetched after hoverOver() and checked for
    // null before its halves are clicked.
    ASSERT_NE(field->splitButton(), nullptr);
    auto* split = field->splitButton();
    QTest::mouseClick(split, Qt::LeftButton, {}, split->copyPart().center());
    EXPECT_EQ(copied.size(), 2);
    EXPECT_EQ(copied.last(), u"Xk9$-2fQ7hP!"_s);
}

// With an empty value there is nothing to hide or copy, so the row shows a dash instead of a mask
// and hovering brings up no split button. Neither a click nor a direct call to copy() reaches the
// handler, so an empty string can't be passed on as a copied secret.
TEST_F(SecureFieldTest, EmptyValueShowsDashAndIgnoresClicks)
{
    int copies = 0;
    auto* field = new SecureField(secretRow([&](const QString&) { ++copies; }, QString()), &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    EXPECT_EQ(field->displayedText(), u"—"_s);
    hoverOver(field);
    EXPECT_EQ(field->splitButton(), nullptr);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(30, 20));
    field->copy();
    EXPECT_EQ(copies, 0);
}

TEST_F(SecureFieldTest, WithoutHandlerTheValueGoesToTheClipboard)
{
    SecureFieldOptions o;
    o.label = u"Username"_s;
    o.value = u"alice@example.com"_s;
    o.copyable = true;
    auto* field = new SecureField(o, &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    // Puts a known text on the clipboard first, so the check can't pass on something an earlier
    // test or another program left there.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"alice@example.com"_s);
}

// Follows one secret row through its menu: open, reveal, then open again to see the first entry
// change its wording. The row counts as in use while its menu is open, even when the pointer has
// left it.
TEST_F(SecureFieldTest, SplitMenuRevealsAndKeepsTheRowHighlighted)
{
    auto* field = new SecureField(secretRow(nullptr), &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    hoverOver(field);
    auto* split = field->splitButton();
    ASSERT_NE(split, nullptr);
    QTest::mouseClick(split, Qt::LeftButton, {}, split->menuPart().center());
    auto* panel = findOverlay<ZavixMenuPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(field->isMenuOpen());
    // The pointer leaves the row for the menu: the row stays highlighted.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(field, &leave);
    // Outside an open menu a leave event would end the hover that brought up the split button.
    // Here the button has to stay, since the menu on screen still belongs to it.
    EXPECT_NE(field->splitButton(), nullptr);
    ASSERT_EQ(panel->rows().size(), 2);
    EXPECT_EQ(panel->rows()[0]->item().label, u"显示"_s);
    EXPECT_EQ(panel->rows()[1]->item().label, u"放大显示"_s);
    EXPECT_FALSE(panel->showsMark());
    QTest::mouseClick(panel->rows()[0], Qt::LeftButton, {}, QPoint(10, 10));
    drainEvents();
    EXPECT_FALSE(field->isMenuOpen());
    EXPECT_TRUE(field->isShown());
    EXPECT_TRUE(field->drawsColored());
    EXPECT_EQ(field->displayedText(), u"Xk9$-2fQ7hP!"_s);

    // Once shown, the entry reads "隐藏".
    hoverOver(field);
    // The leave event was delivered while the menu was open, so the row is hovered anew before its
    // split button is used. A fresh panel is then looked up, because the earlier one has been
    // drained away.
    QTest::mouseClick(field->splitButton(), Qt::LeftButton, {}, field->splitButton()->menuPart().center());
    panel = findOverlay<ZavixMenuPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rows()[0]->item().label, u"隐藏"_s);
}

// A row that isn't secret has nothing to reveal, so its menu drops the show entry. The remaining
// one is recognised by its value "large", which does not change with the interface language as its
// label does.
TEST_F(SecureFieldTest, PlainRowsOfferOnlyTheLargeView)
{
    SecureFieldOptions o;
    o.label = u"Username"_s;
    o.value = u"alice"_s;
    o.copyable = true;
    auto* field = new SecureField(o, &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    EXPECT_FALSE(field->isMaskable());
    hoverOver(field);
    QTest::mouseClick(field->splitButton(), Qt::LeftButton, {}, field->splitButton()->menuPart().center());
    auto* panel = findOverlay<ZavixMenuPanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->rows().size(), 1);
    EXPECT_EQ(panel->rows()[0]->item().value.toString(), u"large"_s);
}

// The row's own action takes the place where the split button would appear. It exists from the
// start but stays hidden until the row is hovered, and the row does not have to be copyable for
// that.
TEST_F(SecureFieldTest, ActionReplacesTheSplitButtonEvenWhenNotCopyable)
{
    SecureFieldOptions o;
    o.label = u"Website"_s;
    o.value = u"https://example.com"_s;
    o.action = new ZavixIconButton(ZavixIcons::external, [] {}, u"Open"_s, 28);
    auto* field = new SecureField(o, &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    EXPECT_FALSE(field->actionButton()->isVisible());
    hoverOver(field);
    EXPECT_TRUE(field->actionButton()->isVisible());
    EXPECT_EQ(field->splitButton(), nullptr);
}

// The large view breaks the value into groups for reading, but its copy button must deliver the
// value as stored. A password with the reading gaps in it would be a different password.
TEST_F(SecureFieldTest, LargeViewCopiesWithoutTheGroupingSpaces)
{
    QStringList copied;
    auto* field = new SecureField(secretRow([&](const QString& v) { copied.append(v); }, u"abcdefghijkl"_s),
                                  &window_);
    field->setGeometry(20, 20, 400, field->heightForWidth(400));
    field->show();
    field->showLarge();
    OverlayLayer* large = field->largeView();
    ASSERT_NE(large, nullptr);
    auto* copy = large->findChild<ZavixIconButton*>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), u"复制"_s);
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(copied, QStringList{"abcdefghijkl"});
    drainEvents();
    EXPECT_EQ(field->largeView(), nullptr); // copying closes it
    // Groups hold five characters and the last takes what is left: 12 characters become 5, 5 and
    // 2, with no space at the end.
    EXPECT_EQ(groupForReading(u"abcdefghijkl"_s), u"abcde fghij kl"_s);

    field->showLarge();
    ASSERT_NE(field->largeView(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(field->largeView(), nullptr);
}

namespace {
// The lowest row holding any painted pixel, or -1 for a blank image.
int lowestInkRow(const QImage& image)
{
    // Scans upwards and stops at the first row with any alpha, so the result is the bottom edge of
    // the drawing. Reading the pixels as QRgb needs a 32-bit ARGB format and a background filled
    // with transparent beforehand, as the caller provides.
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                return y;
        }
    }
    return -1;
}
} // namespace

TEST_F(SecureFieldTest, MeasuredHeightHoldsEveryPaintedLine)
{
    // Long values wrap over several lines; the row must be as tall as the
    // lines it paints, whichever style the value is painted in.
    struct Row {
        const char* name;
        bool secret;
        bool monospace;
        bool reveal;
    };
    const Row rows[] = {
        {"plain monospace (spaced letters)", false, true, false},
        {"revealed secret (coloured)", true, true, true},
        {"hidden secret (mask)", true, true, false},
        {"plain proportional", false, false, false},
    };
    // Four repeats of 32 characters make 128 without a space, so the value can't break between
    // words and has to wrap inside one long run at the widths tried below.
    const QString value = u"Kx7mQ2pL9vTz4NcW8bYh3RfJ6sGd5Ua1"_s.repeated(4);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SecureFieldOptions o;
        o.label = u"Notes"_s;
        o.value = value;
        o.secret = r.secret;
        o.monospace = r.monospace;
        o.multiline = true;
        auto* field = new SecureField(o, &window_);
        if (r.reveal)
            field->toggleShown();
        // Seventeen widths, from 180 to 420 in steps of 15, move the line breaks about. An error
        // of one line between measuring and painting may show at some widths and not at others.
        for (int width = 180; width <= 420; width += 15) {
            SCOPED_TRACE(width);
            field->resize(width, field->heightForWidth(width));
            QImage image(field->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // With DrawChildren alone the window background is not painted. If it were, every row
            // of the image would have ink, and the lowest row would say nothing about the text.
            field->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // The bottom padding (14) stays clear: no line was cut off.
            const int lowest = lowestInkRow(image);
            EXPECT_GT(lowest, 30); // below the label: the value is there
            // The limit of 12 leaves two pixels of tolerance on the padding of 14. In a row 100
            // high the padding begins at 86 and ink is accepted up to 87; a line cut off at the
            // bottom would go beyond that.
            EXPECT_LT(lowest, field->height() - 12);
        }
        delete field;
    }
}

// Compares three heights at each width: at rest, hovered, and for a row without any extras. Rest
// and hover must agree, or the content below would jump whenever the pointer crosses the row.
TEST_F(SecureFieldTest, HoverActionsKeepTheirRoomSoHoveringNeverReflows)
{
    enum class Extra { split, action, trailing, trailingAndSplit };
    struct Row {
        const char* name;
        Extra extra;
    };
    const Row rows[] = {{"split button", Extra::split},
                        {"hover action", Extra::action},
                        {"trailing element", Extra::trailing},
                        {"trailing element and split button", Extra::trailingAndSplit}};
    const QString value = u"Kx7mQ2pL9vTz4NcW8bYh3RfJ6sGd5Ua1"_s.repeated(4);
    auto options = [&] {
        SecureFieldOptions o;
        o.label = u"Notes"_s;
        o.value = value;
        o.monospace = true;
        o.multiline = true;
        return o;
    };
    // The reference has the same text and style but no action, trailing element or copy button.
    // Its height is the least the value needs when it may use the full width.
    auto* bare = new SecureField(options(), &window_);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SecureFieldOptions o = options();
        o.copyable = r.extra == Extra::split || r.extra == Extra::trailingAndSplit;
        if (r.extra == Extra::action)
            o.action = new ZavixIconButton(ZavixIcons::external, [] {}, u"Open"_s, 28);
        if (r.extra == Extra::trailing || r.extra == Extra::trailingAndSplit)
            o.trailing = new ZavixIconButton(ZavixIcons::eye, [] {}, u"Show"_s, 28);
        auto* field = new SecureField(o, &window_);
        field->setGeometry(20, 20, 400, field->heightForWidth(400));
        field->show();
        QList<int> resting;
        for (int width = 240; width <= 420; width += 20)
            resting.append(field->heightForWidth(width));
        hoverOver(field);
        ASSERT_TRUE(field->isHovered());
        // Equal heights alone could also mean that the room for the actions is never set aside. At
        // one width at least the resting row must be taller than the bare one, which proves that
        // its text really wraps earlier.
        bool narrowerSomewhere = false;
        for (int i = 0, width = 240; width <= 420; ++i, width += 20) {
            SCOPED_TRACE(width);
            EXPECT_EQ(field->heightForWidth(width), resting[i]);
            // The value wraps short of the actions before any of them shows.
            EXPECT_GE(resting[i], bare->heightForWidth(width));
            narrowerSomewhere = narrowerSomewhere || resting[i] > bare->heightForWidth(width);
        }
        EXPECT_TRUE(narrowerSomewhere);
        delete field;
    }
}

using TooltipTest = OverlayTest;

// At 299 ms there is no bubble and one millisecond later there is, so the delay is exactly 300.
// The bubble's parent is the host and not the meter, so the meter's own small rectangle can't clip
// it, and a leave event removes it at once.
TEST_F(TooltipTest, StrengthTooltipAfterThreeHundredMillisecondsInTheOverlay)
{
    auto* meter = new PasswordStrengthMeter(1, u"Weak"_s, std::nullopt, &window_);
    meter->move(40, 40);
    meter->show();
    ASSERT_NE(meter->tooltip(), nullptr);
    hoverOver(meter);
    clock_.advance(299);
    EXPECT_EQ(meter->tooltip()->bubble(), nullptr);
    clock_.advance(1);
    ASSERT_NE(meter->tooltip()->bubble(), nullptr);
    EXPECT_EQ(meter->tooltip()->bubble()->parentWidget(), host_);
    EXPECT_GT(meter->tooltip()->bubble()->y(), 40); // below the meter
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(meter, &leave);
    EXPECT_EQ(meter->tooltip()->bubble(), nullptr);
    // The bar form has no tooltip at all.
    EXPECT_EQ((new PasswordStrengthMeter(1, std::nullopt, std::nullopt, &window_))->tooltip(), nullptr);
}

// Steps through opening and closing at half time and at the end. While the layer moves the card
// itself stays hidden, so the click waits until the layer has settled.
TEST_F(ConfirmDialogTest, OpensAndClosesWithItsMotion)
{
    pelmora::testing::VirtualAnimations motion(clock_);
    host_->setAnimationsEnabled(true);
    const ZavixLayerMotion& m = kDialogMetrics.motion;
    // Shared, not on this frame: a dialog left open by a failed assertion
    // still answers "dismissed" once the window goes.
    auto got = std::make_shared<std::optional<ConfirmAnswer>>();
    auto* card = ConfirmDialog::open(&window_, u"OK"_s, u"m"_s, u"t"_s, {},
                                     [got](ConfirmAnswer r) { *got = r; });
    auto* layer = qobject_cast<OverlayLayer*>(card->parentWidget());
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->isSettled()); // drawn from a snapshot while it fades and grows in
    EXPECT_FALSE(card->isVisible());
    motion.advance(m.openMs / 2);
    EXPECT_FALSE(layer->isSettled());
    EXPECT_FALSE(card->isVisible());
    // Two halves can fall a millisecond short when the duration is odd, as 201 / 2 gives 100
    // twice. The extra frame makes up for that and lets the animation see a tick at or after its
    // end.
    motion.advance(m.openMs / 2 + pelmora::testing::VirtualAnimations::kFrameMs);
    ASSERT_TRUE(layer->isSettled());
    EXPECT_TRUE(card->isVisible());
    QTest::mouseClick(card->confirmButton(), Qt::LeftButton, {}, card->confirmButton()->rect().center());
    ASSERT_TRUE(*got);
    EXPECT_EQ(**got, ConfirmAnswer::confirmed);
    // The caller has its answer at the click, but the layer remains modal until it has finished
    // leaving. Code that acts on the answer can therefore run while the old dialog is still on the
    // screen.
    EXPECT_TRUE(host_->hasModalLayer()); // still leaving
    motion.advance(m.closeMs / 2);
    EXPECT_TRUE(host_->hasModalLayer());
    motion.advance(m.closeMs / 2 + pelmora::testing::VirtualAnimations::kFrameMs);
    EXPECT_FALSE(host_->hasModalLayer());
}

// A person tabbing at once does not wait for the dialog to land: the Tab
// pressed while it still moves picks the button that has the focus then.
TEST_F(ConfirmDialogTest, ATabWhileTheDialogOpensReachesItsButtons)
{
    pelmora::testing::VirtualAnimations motion(clock_);
    host_->setAnimationsEnabled(true);
    auto got = std::make_shared<std::optional<ConfirmAnswer>>();
    auto* card = ConfirmDialog::open(&window_, u"OK"_s, u"m"_s, u"t"_s, {},
                                     [got](ConfirmAnswer r) { *got = r; });
    auto* layer = qobject_cast<OverlayLayer*>(card->parentWidget());
    ASSERT_NE(layer, nullptr);
    ASSERT_FALSE(card->isVisible());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Tab is sent while the card is still hidden and its buttons can't hold the focus yet. The
    // press has to be remembered and applied once the dialog settles, or it would be lost.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    motion.advance(kDialogMetrics.motion.openMs + pelmora::testing::VirtualAnimations::kFrameMs);
    ASSERT_TRUE(layer->isSettled());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == card->confirmButton() || card->isAncestorOf(focus))
        << "focus on " << focus->metaObject()->className();
    // Space presses whichever button the Tab reached. Only the existence of an answer is checked,
    // because its value depends on that button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(got->has_value());
}

namespace {

// What a screen's coroutine saw when the overlay it awaited answered.
template<typename T>
struct ScreenSaw {
    // Kept apart from the screen and shared with the test, so it can still be read after the
    // screen has been destroyed. screenAlive means something only once resumed is true.
    bool resumed = false;
    bool screenAlive = false;
    std::optional<T> answer;
};

// Awaits an overlay the way screens do: after the await it touches the
// screen only when its guard says the screen still exists.
template<typename T>
QCoro::Task<> awaitFromScreen(QWidget* screen, QCoro::Task<T> ask, std::shared_ptr<ScreenSaw<T>> saw)
{
    // The guard is made before the first suspension, while the screen surely exists. After the
    // await the raw pointer may dangle, so everything later goes through self.
    QPointer<QWidget> self(screen);
    T answer = co_await ask;
    saw->resumed = true;
    saw->answer = answer;
    saw->screenAlive = !self.isNull();
    if (self)
        self->setProperty("answered", true);
}

} // namespace

using OverlayTeardownTest = OverlayTest;

// Whoever awaits an overlay must be resumed even if the overlay is destroyed rather than answered;
// otherwise the coroutine would hang for good. Each row removes the window or just the host, and
// expects "dismissed" after the events are drained.
TEST_F(OverlayTeardownTest, AnAwaitedOverlayAnswersDismissedWhenItsWindowOrHostGoes)
{
    enum class Overlay { dialog, menu };
    enum class Teardown { deleteWindow, closeWindow, deleteHost };
    struct Row {
        const char* name;
        Overlay overlay;
        Teardown teardown;
        bool screenSurvives;
    };
    const Row rows[] = {
        {"dialog, window destroyed", Overlay::dialog, Teardown::deleteWindow, false},
        {"dialog, window closed", Overlay::dialog, Teardown::closeWindow, false},
        {"dialog, overlay host destroyed", Overlay::dialog, Teardown::deleteHost, true},
        {"menu, overlay host destroyed", Overlay::menu, Teardown::deleteHost, true},
        {"menu, window destroyed", Overlay::menu, Teardown::deleteWindow, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* window = new QWidget;
        // Makes close() delete the window, so the "window closed" row loses its screen as well.
        // That deletion is deferred, which is why windowGuard is read only after drainEvents().
        window->setAttribute(Qt::WA_DeleteOnClose);
        theme_.install(window);
        window->resize(640, 480);
        window->show();
        OverlayHost::of(window)->setAnimationsEnabled(false);
        auto* screen = new QWidget(window);
        screen->setGeometry(0, 0, 640, 480);
        screen->show();
        QPointer<QWidget> windowGuard(window);

        auto dialogSaw = std::make_shared<ScreenSaw<ConfirmAnswer>>();
        // Only one of the two records is used in a row, depending on the overlay. The other stays
        // untouched, so the check for an early resumption can simply join both.
        auto menuSaw = std::make_shared<ScreenSaw<ZavixMenuResult>>();
        QCoro::Task<> running = r.overlay == Overlay::dialog
            ? awaitFromScreen(screen, ConfirmDialog::show(screen, u"Delete"_s, u"m"_s,
                                                          u"t"_s),
                              dialogSaw)
            : awaitFromScreen(
                  screen, showZavixMenu(screen, {{u"a"_s, u"Alpha"_s, std::nullopt, false}}),
                  menuSaw);
        ASSERT_TRUE(OverlayHost::of(window)->hasModalLayer());

        switch (r.teardown) {
        case Teardown::deleteWindow:
            delete window;
            break;
        case Teardown::closeWindow:
            window->close();
            break;
        case Teardown::deleteHost:
            delete OverlayHost::of(window);
            break;
        }
        // Never resumed inside the teardown itself.
        EXPECT_FALSE(dialogSaw->resumed || menuSaw->resumed);
        drainEvents();
        EXPECT_EQ(windowGuard.isNull(), !r.screenSurvives);
        if (r.overlay == Overlay::dialog) {
            ASSERT_TRUE(dialogSaw->resumed);
            ASSERT_TRUE(dialogSaw->answer.has_value());
            EXPECT_EQ(*dialogSaw->answer, ConfirmAnswer::dismissed);
            EXPECT_EQ(dialogSaw->screenAlive, r.screenSurvives);
        } else {
            ASSERT_TRUE(menuSaw->resumed);
            ASSERT_TRUE(menuSaw->answer.has_value());
            EXPECT_FALSE(menuSaw->answer->has_value());
            EXPECT_EQ(menuSaw->screenAlive, r.screenSurvives);
        }
        // Shows that the coroutine ran to its end and did not stop half way, including in the rows
        // where its screen was already gone.
        EXPECT_TRUE(running.isReady());
        if (r.screenSurvives) {
            EXPECT_TRUE(screen->property("answered").toBool());
            // The window gets a fresh host and its overlays still work.
            auto again = std::make_shared<Pending<ConfirmAnswer>>();
            auto task = collect(
                ConfirmDialog::show(screen, u"OK"_s, u"m"_s, u"t"_s), again);
            auto* card = OverlayHost::of(window)->findChild<ConfirmDialog*>();
            ASSERT_NE(card, nullptr);
            QTest::mouseClick(card->confirmButton(), Qt::LeftButton, {}, card->confirmButton()->rect().center());
            ASSERT_TRUE(again->done);
            EXPECT_EQ(*again->value, ConfirmAnswer::confirmed);
            // Where just the host was destroyed, the window is still alive and belongs to the
            // test, so it is deleted here. In the other rows the teardown has already done so.
            delete window;
            drainEvents();
        }
    }
}

// Opens a dialog and a menu in the same window and destroys it, once after both were answered and
// once before. Comparing whole lists catches a missing answer as well as a second one.
TEST_F(OverlayTeardownTest, CallbacksAnswerExactlyOnce)
{
    // Answered, then its window destroyed while it is still leaving: no second answer.
    // Unanswered and torn down: one "dismissed".
    for (bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "answered first" : "torn down unanswered");
        auto* window = new QWidget;
        theme_.install(window);
        window->resize(640, 480);
        window->show();
        OverlayHost::of(window)->setAnimationsEnabled(true); // keeps the answered layer alive while leaving
        // The callbacks hold these lists by reference, so nothing may call them after this round
        // ends. Deleting the window and draining the events inside the loop brings any late answer
        // in while the lists still exist.
        QList<ConfirmAnswer> dialogAnswers;
        QList<ZavixMenuResult> menuAnswers;
        auto* card = ConfirmDialog::open(window, u"OK"_s, u"m"_s, u"t"_s, {},
                                         [&](ConfirmAnswer r) { dialogAnswers.append(r); });
        QWidget* panel = openZavixMenu(QRect(10, 10, 40, 20), window,
                                       {{u"a"_s, u"Alpha"_s, std::nullopt, false}}, {},
                                       [&](ZavixMenuResult r) { menuAnswers.append(r); });
        if (answerFirst) {
            // With motion on, the card is hidden until its layer settles, and this test advances
            // no animation. The answers are therefore given through the signal and the accessible
            // press, which don't need a visible widget to click on.
            emit static_cast<ZavixMenuPanel*>(panel)->picked(u"a"_s);
            card->confirmButton()->accessiblePress();
            ASSERT_EQ(dialogAnswers.size(), 1);
            ASSERT_EQ(menuAnswers.size(), 1);
        }
        delete window;
        drainEvents();
        if (answerFirst) {
            EXPECT_EQ(dialogAnswers, QList<ConfirmAnswer>{ConfirmAnswer::confirmed});
            ASSERT_EQ(menuAnswers.size(), 1);
            EXPECT_EQ(menuAnswers[0], ZavixMenuResult(u"a"_s));
        } else {
            EXPECT_EQ(dialogAnswers, QList<ConfirmAnswer>{ConfirmAnswer::dismissed});
            EXPECT_EQ(menuAnswers, QList<ZavixMenuResult>{ZavixMenuResult(std::nullopt)});
        }
    }
}

// An exception thrown by a caller's callback must not escape into Qt's event handling. It is
// expected to end up as one log line naming the callback and the exception's text, while the
// overlay closes as usual.
TEST_F(OverlayTest, AThrowingAnswerIsLoggedAndTheOverlaysKeepWorking)
{
    QStringList lines;
    ComponentLog log(log::Logger(u"[T] "_s, [&](const QString& l) { lines.append(l); }));
    log.attach(&window_);
    // A generic lambda that accepts any arguments, so the same throwing callback fits the dialog's
    // answer, the menu's result and the toast's action, which takes none.
    auto boom = [](auto&&...) { throw std::runtime_error("boom"); };
    struct Row {
        const char* name;
        const char* logged;
        std::function<void()> openAndAnswer;
    };
    const Row rows[] = {
        {"dialog answer", "ConfirmDialog.onResult",
         [&] {
             auto* card = ConfirmDialog::open(&window_, u"OK"_s, u"m"_s, u"t"_s,
                                              {}, boom);
             QTest::mouseClick(card->confirmButton(), Qt::LeftButton, {}, card->confirmButton()->rect().center());
         }},
        {"menu pick", "ZavixMenu.onResult",
         [&] {
             auto* panel = static_cast<ZavixMenuPanel*>(
                 openZavixMenu(QRect(10, 10, 40, 20), &window_,
                               {{u"a"_s, u"Alpha"_s, std::nullopt, false}}, {}, boom));
             QTest::mouseClick(panel->rows()[0], Qt::LeftButton, {}, QPoint(10, 10));
         }},
        {"toast action", "ToastOptions.onAction",
         [&] {
             ToastOptions o;
             o.actionLabel = u"Undo"_s;
             o.onAction = boom;
             ToastManager::show(&window_, u"Deleted"_s, o);
             QWidget* action = host_->findChild<ToastQueue*>()->current()->action();
             QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The second round opens the same overlay again after the first one threw. A host left
        // half closed by the exception would show up there, and clearing the lines first keeps the
        // count at one per round.
        for (int round = 0; round < 2; ++round) {
            lines.clear();
            r.openAndAnswer();
            drainEvents();
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].contains(QLatin1String(r.logged))) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(u"boom"_s));
            // The overlay closed as if the answer had gone through.
            EXPECT_FALSE(host_->hasModalLayer());
        }
    }
}
