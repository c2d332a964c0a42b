/*
 * Builds every state that registerHelperScreens puts into a catalog, once under an English and
 * once under a Chinese locale, and inspects the overlay that comes up. Each round has its own
 * container and sample window, while clock, theme and settle() come from the shared fixture. A
 * state's build puts its overlay up by way of the sample, settle() lets posted work run, and only
 * then is the sample's host searched for a toast or a prompt.
 */
#include "vault_ui/screens/registrations.h"

#include "design_system/components/zavix_input.h"
#include "platform/rx/rx.h"
#include "vault_ui/screens/screen_catalog.h"
#include "vault_ui/utils/master_password_prompt.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using HelperScreensTest = testing::HelperWindowTest;

TEST_F(HelperScreensTest, EveryStateDrawsItsOverlayInBothLanguages)
{
    ScreenCatalog catalog;
    registerHelperScreens(catalog);
    QStringList names;
    for (const ScreenState& state : catalog.states())
        names.append(state.screen + QLatin1Char('-') + state.state);
    // Order counts as well as the names, so adding, dropping or moving a registration needs the
    // same change here.
    EXPECT_EQ(names, (QStringList{"helpers-toast-success", "helpers-toast-failure", "helpers-toast-warning",
                                  "helpers-copy-toast", "helpers-master-password-prompt",
                                  "helpers-master-password-prompt-error"}));

    for (const bool zh : {false, true}) {
        for (const ScreenState& state : catalog.states()) {
            SCOPED_TRACE((state.state + (zh ? " zh" : " en")).toStdString());
            rx::Container container(clock);
            QWidget sample;
            theme.install(&sample);
            sample.setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
            sample.resize(state.size);
            sample.show();
            OverlayHost* sampleHost = OverlayHost::of(&sample);
            // The fixture's SetUp prepared only its own window's host; this one needs the virtual
            // clock and still animations before build() runs.
            sampleHost->setScheduler(&clock);
            sampleHost->setAnimationsEnabled(false);
            ScreenSample s{container, &sample};
            state.build(s);
            settle();

            auto* queue = sampleHost->findChild<ToastQueue*>();
            auto* prompt = sampleHost->findChild<MasterPasswordPrompt*>();
            if (state.state.startsWith(u"master-password-prompt"_s)) {
                ASSERT_NE(prompt, nullptr);
                EXPECT_TRUE(sampleHost->hasModalLayer());
                // Checked both ways: the plain prompt must have no error text, the "-error" one
                // must have some.
                EXPECT_EQ(prompt->errorText().isEmpty(), !state.state.endsWith(u"error"_s));
                EXPECT_GT(prompt->height(), prompt->input()->height());
            } else {
                ASSERT_NE(queue, nullptr);
                ASSERT_NE(queue->current(), nullptr);
                EXPECT_FALSE(queue->current()->message().isEmpty());
                // One of these fragments is enough to count as Chinese, and an English message
                // holding one fails too.
                EXPECT_EQ(queue->current()->message().contains(u"已"_s) ||
                              queue->current()->message().contains(u"无法"_s) ||
                              queue->current()->message().contains(u"没有"_s),
                          zh);
                EXPECT_EQ(queue->current()->hasAction(), state.state == u"copy-toast"_s);
            }
            EXPECT_FALSE(sample.grab().isNull());
        }
    }
}

} // namespace
} // namespace pelmora::ui
