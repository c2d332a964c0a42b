/*
 * Sets and reads the Tab order of widgets through Qt's focus chain. The two readers walk the chain
 * from the parent and stop at the first widget outside it; the chain is a ring, so coming back to
 * the parent ends the walk too.
 */
#include "vault_ui/common/tab_chain.h"

#include <QWidget>

namespace pelmora::ui {

void chainTabOrder(const QList<QWidget*>& widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        // Moves on only for real widgets, so {a, null, b} still links a to b.
        previous = widget;
    }
}

QWidget* lastTabStopIn(QWidget* parent)
{
    QWidget* last = nullptr;
    for (QWidget* w = parent ? parent->nextInFocusChain() : nullptr; w && w != parent && parent->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            last = w;
    }
    return last;
}

QList<QWidget*> tabStopsIn(QWidget* parent)
{
    QList<QWidget*> stops;
    if (parent && (parent->focusPolicy() & Qt::TabFocus))
        stops.append(parent);
    for (QWidget* w = parent ? parent->nextInFocusChain() : nullptr; w && w != parent && parent->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            stops.append(w);
    }
    return stops;
}

} // namespace pelmora::ui
