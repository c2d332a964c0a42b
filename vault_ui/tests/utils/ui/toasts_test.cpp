/*
 * Checks the toast helpers twice over: by the options that toastOptionsFor gives for a kind, and
 * by the toast that appears on the fixture's window. Its lifetime is measured on the virtual
 * clock, so the two seconds are not waited out in real time.
 */
#include "vault_ui/utils/toasts.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using ToastsTest = testing::HelperWindowTest;

struct ToastCase {
    const char* name;
    void (*show)(QWidget*, const QString&);
    ToastKind kind;
    ToastTone tone;
    ZavixIcons icon;
};

TEST_F(ToastsTest, EachHelperShowsItsMessageInItsToneForTwoSeconds)
{
    const ToastCase cases[] = {
        {"success", showSuccessToast, ToastKind::success, ToastTone::success, ZavixIcons::check},
        {"failure", showFailureToast, ToastKind::failure, ToastTone::danger, ZavixIcons::alert},
        {"warning", showWarningToast, ToastKind::warning, ToastTone::warning, ZavixIcons::alert},
    };
    for (const ToastCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToastOptions options = toastOptionsFor(c.kind);
        EXPECT_EQ(options.tone, c.tone);
        EXPECT_EQ(options.icon, c.icon);
        EXPECT_EQ(options.durationMs, 2000);
        EXPECT_FALSE(options.actionLabel.has_value());

        const QString message = QString::fromLatin1(c.name) + u" message"_s;
        c.show(&window, message);
        settle();
        EXPECT_EQ(toastText(), message);
        // 1,999 ms is the last moment the message must still be there; one more makes the full
        // 2,000 and the toast goes.
        clock.advance(1999);
        EXPECT_EQ(toastText(), message);
        clock.advance(1);
        settle();
        EXPECT_EQ(currentToast(), nullptr);
    }
}

TEST_F(ToastsTest, AToastFromAChildWidgetLandsOnItsWindowAndNoContextIsHarmless)
{
    auto* child = new QWidget(&window);
    showFailureToast(child, u"Could not open: x"_s);
    settle();
    EXPECT_EQ(toastText(), u"Could not open: x"_s);
    // Without a widget there is no window to show on, so the call does nothing. The clock has not
    // moved, so the earlier toast must still be up, neither replaced nor expired.
    showWarningToast(nullptr, u"nothing"_s);
    settle();
    EXPECT_EQ(toastText(), u"Could not open: x"_s);
}

} // namespace
} // namespace pelmora::ui
