// A themed, localised window with its overlay host on virtual time, the
// ground every helper test stands on.
#pragma once

#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelmora::ui::testing {

// Owns clock, theme and window by value and only borrows the host, found from the window in SetUp.
// Members go in reverse order, so the window is destroyed before the theme and the clock whose
// addresses were handed out.
class HelperWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme.install(&window);
        window.resize(800, 600);
        setZh(false);
        window.show();
        QApplication::setActiveWindow(&window);
        // A fatal failure here leaves host null; gtest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        host = OverlayHost::of(&window);
        host->setScheduler(&clock);
        host->setAnimationsEnabled(false);
    }

    void setZh(bool zh)
    {
        window.setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
    }

    // Null both before a queue exists and when the queue shows nothing.
    ToastWidget* currentToast() const
    {
        auto* queue = host->findChild<ToastQueue*>();
        return queue ? queue->current() : nullptr;
    }
    // A toast on its way out already counts as gone here, though currentToast() may still return
    // it.
    QString toastText() const
    {
        ToastWidget* toast = currentToast();
        return toast && !toast->isExiting() ? toast->message() : QString();
    }
    // Runs posted work and the deletions of closed overlays.
    static void settle()
    {
        pelmora::testing::drainEvents();
        // QCoreApplication::processEvents() outside a running event loop leaves deferred deletions
        // waiting, so they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pelmora::testing::drainEvents();
    }

    platform::VirtualScheduler clock;
    Theme theme{ZavixBrightness::light};
    QWidget window;
    OverlayHost* host = nullptr;
};

} // namespace pelmora::ui::testing
