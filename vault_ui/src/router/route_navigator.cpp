/*
 * Keeps a stack of pages that each fill this widget and shows the last one. setPages swaps the
 * list, hides and later deletes widgets missing from the new one, adopts the newcomers and raises
 * the top page. currentPage drives that last step and both size hints, while resizeEvent keeps
 * covered pages at full size too.
 */
#include "vault_ui/router/route_navigator.h"

namespace pelmora::ui {

RouteNavigator::RouteNavigator(QWidget* parent) : QWidget(parent) {}

void RouteNavigator::setPages(const QList<Page>& pages, bool animate)
{
    Q_UNUSED(animate);
    // Pages are matched by widget pointer: going from [A, B] to [A, C] drops B alone.
    const QList<Page> old = std::exchange(pages_, pages);
    for (const Page& p : old) {
        const bool kept =
            std::any_of(pages_.begin(), pages_.end(), [&](const Page& n) { return n.widget == p.widget; });
        if (!kept && p.widget) {
            p.widget->hide();
            // Later: the page may be the one whose handler is navigating.
            p.widget->deleteLater();
        }
    }
    QWidget* top = currentPage();
    for (const Page& p : pages_) {
        if (p.widget->parentWidget() != this)
            p.widget->setParent(this);
        p.widget->setGeometry(rect());
        if (p.widget != top)
            p.widget->hide();
    }
    if (top) {
        top->raise();
        top->show();
    }
    // The size hints come from the top page, so the parent layout has to ask again once the top
    // may have changed.
    updateGeometry();
}

QList<QWidget*> RouteNavigator::pages() const
{
    QList<QWidget*> out;
    for (const Page& p : pages_)
        out.append(p.widget);
    return out;
}

QWidget* RouteNavigator::currentPage() const
{
    return pages_.isEmpty() ? nullptr : pages_.last().widget;
}

QSize RouteNavigator::sizeHint() const
{
    QWidget* top = currentPage();
    return top ? top->sizeHint() : QWidget::sizeHint();
}

QSize RouteNavigator::minimumSizeHint() const
{
    QWidget* top = currentPage();
    return top ? top->minimumSizeHint() : QWidget::minimumSizeHint();
}

void RouteNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const Page& p : pages_)
        p.widget->setGeometry(rect());
}

} // namespace pelmora::ui
