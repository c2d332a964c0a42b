// Input the way a person gives it: through the window, so a click lands on
// whatever is drawn at that point and keys go to whatever holds the focus.
#pragma once

#include "platform/testing/wait.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace pelmora::ui::testing {

// A left click at the middle of `target` (or at `at` inside it), delivered to
// its window at that position.
inline void clickThroughWindow(QWidget* target, std::optional<QPoint> at = std::nullopt)
{
    QWidget* top = target->window();
    const QPoint inTarget = at.value_or(target->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, inTarget));
    pelmora::testing::drainEvents();
}

// One key, to whatever in the window holds the focus.
inline void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(window->window()->windowHandle(), key, mods);
    pelmora::testing::drainEvents();
}

// Printable ASCII, typed key by key into whatever holds the focus.
inline void typeText(QWidget* window, const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(window->window()->windowHandle(), c.toLatin1());
    pelmora::testing::drainEvents();
}

} // namespace pelmora::ui::testing
