#include "vault_ui/shell/main_shell.h"

#include "vault_ui/shell/desktop_sidebar.h"

#include <QEvent>
#include <QHBoxLayout>

namespace pelmora::ui {

MainShell::MainShell(QWidget* child, rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container), child_(child)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    row_->addWidget(child, 1);
}

void MainShell::applyMode()
{
    // Built once the shell stands in its window, whose language the texts follow.
    if (!sidebar_) {
        if (!isVisible())
            return;
        sidebar_ = new DesktopSidebar(container_, this);
        row_->insertWidget(0, sidebar_);
    }
    // Only the phone layout hides the sidebar; the phone screens bring their own tabs.
    sidebar_->setVisible(layoutModeOf(this) != LayoutMode::mobile);
}

void MainShell::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    applyMode();
}

bool MainShell::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        applyMode();
    return ThemedWidget::event(event);
}

} // namespace pelmora::ui
