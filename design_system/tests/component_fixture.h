#pragma once

#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/virtual_animations.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace pelmora::testing {

// A shown, active window with a theme, holding the widgets under test.
// Named, not file-local: the component test files share one fixture type.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_.install(&window_);
        window_.resize(640, 480);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    template<typename W>
    W* place(W* w)
    {
        w->setParent(&window_);
        w->move(20, 20);
        w->show();
        if (w->width() < 10 || w->height() < 10)
            w->resize(w->sizeHint().expandedTo(QSize(10, 10)));
        return w;
    }

    // Motion runs on the virtual clock: only this moves it.
    void waitAnimations(int ms = 260) { animations_.advance(ms); }

    static QAccessibleInterface* a11y(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

    // First, so they outlive the widgets and their animations.
    platform::VirtualScheduler clock_;
    VirtualAnimations animations_{clock_};
    Theme theme_{ZavixBrightness::light};
    QWidget window_;
};

} // namespace pelmora::testing
