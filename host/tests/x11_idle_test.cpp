/*
 * Compares the idle time read through the X screen-saver extension with what xprintidle reports
 * for the same display. The test lets some quiet time pass, checks that it was counted, injects
 * pointer and key input, and then expects both readings to have restarted together. Last, it asks
 * the complete idle host with its default sources and expects the same figure.
 */
#include "host/idle_source.h"
#include "host/system_idle_host.h"

#include "host/tests/x11_process.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::testing::runTool;

namespace {

double xprintidleSeconds()
{
    const auto r = runTool(u"xprintidle"_s, {});
    EXPECT_TRUE(r.finished && r.exitCode == 0);
    bool ok = false;
    // xprintidle prints milliseconds and a newline; the value is trimmed and returned in seconds,
    // so "312\n" becomes 0.312.
    const double ms = QString::fromLatin1(r.out).trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << r.out.toStdString();
    return ms / 1000.0;
}

} // namespace

TEST(X11IdleTest, AgreesWithXprintidleAfterInput)
{
    const QString why = host::testing::x11Unavailable({u"xdotool"_s, u"xprintidle"_s});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    auto source = host::makeXScreenSaverIdleSource();
    ASSERT_NE(source, nullptr) << "the X server lacks the screen-saver extension";

    // Some quiet time first, so the input below visibly resets the counter.
    QThread::msleep(700);
    const auto before = pelmora::testing::waitFor(source->idleSeconds());
    ASSERT_TRUE(before.has_value());
    // The bound stays 0.1 s under the 700 ms sleep to leave room for timer slack.
    EXPECT_GE(*before, 0.6);

    ASSERT_EQ(runTool(u"xdotool"_s, {u"mousemove"_s, u"37"_s, u"41"_s}).exitCode, 0);
    ASSERT_EQ(runTool(u"xdotool"_s, {u"key"_s, u"shift"_s}).exitCode, 0);
    QThread::msleep(300);

    const auto ours = pelmora::testing::waitFor(source->idleSeconds());
    const double theirs = xprintidleSeconds();
    ASSERT_TRUE(ours.has_value());
    // After the reset only the 300 ms sleep should have accumulated. Without a reset the reading
    // would be at least 0.7 + 0.3 = 1.0 s, well past this bound.
    EXPECT_LT(*ours, 0.6) << "the input did not reset the idle time";
    // The two readings are taken one after the other, and starting xprintidle takes time, so they
    // may differ by up to a quarter of a second.
    EXPECT_NEAR(*ours, theirs, 0.25);

    // The whole host answers the same through its default sources.
    host::SystemIdleHost idle(host::SystemIdleHost::defaultSources());
    const auto viaHost = pelmora::testing::waitFor(idle.idleSeconds());
    ASSERT_TRUE(viaHost.has_value());
    EXPECT_NEAR(*viaHost, xprintidleSeconds(), 0.25);
}
