/*
 * Gives settings pages a scrolling, width-capped column and decides when a subclass fills it. The
 * constructor only builds the frame and a watch scope; the first Show event sets built_, adds the
 * optional bar and runs the scope, whose callback calls rebuild(). Later changes to watched values
 * and refresh() take the same route until stopWatching() ends it.
 */
#include "vault_ui/settings/settings_sub_page.h"

#include "design_system/tokens/spacing_tokens.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/router/app_router.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

SettingsSubPage::SettingsSubPage(rx::Container& container, SettingsSubPageOptions options, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(kNoMargins);
    outer_->setSpacing(kSpace0);
    scroll_ = new QScrollArea(this);
    if (!options.scrollName.isEmpty())
        scroll_->setObjectName(options.scrollName);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of the Tab chain of its own: the rows inside are the stops.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(kSpace20, kSpace20, kSpace20, kSpace28);
    content_ = new QWidget(holder);
    // With the default cap of 720, a space 960 wide leaves 120 free on each side.
    content_->setMaximumWidth(options.maxWidth);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(options.spacing);
    centre->addWidget(content_, 1);
    scroll_->setWidget(holder);
    outer_->addWidget(scroll_, 1);
    followThemeScrollBars(scroll_);
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] {
        // rebuild() is pure virtual in this class, so it must not run during construction; built_
        // holds it back until the first show.
        if (built_)
            rebuild();
    });
}

SettingsSubPage::~SettingsSubPage()
{
    // The subclass part is already destroyed here, so its rebuild() can no longer be reached.
    stopWatching();
}

void SettingsSubPage::stopWatching()
{
    if (scope_)
        scope_->dispose();
}

void SettingsSubPage::refresh()
{
    if (built_ && !scope_->isDisposed())
        scope_->rebuildNow();
}

void SettingsSubPage::addAboveBody(QWidget* widget)
{
    // Several widgets keep the order they were added in, and the bar, inserted at 0, still ends up
    // over them.
    outer_->insertWidget(outer_->indexOf(scroll_), widget);
}

bool SettingsSubPage::event(QEvent* event)
{
    // The page's own first show, not a child's: Qt shows the children before
    // the page, and a page shown inside a hidden window gets its Show only
    // once the window shows, in the window's language.
    if (event->type() == QEvent::Show && !built_) {
        // Set before rebuildNow(), since the scope's callback does nothing while it is false.
        built_ = true;
        if (const QString title = barTitle(); !title.isEmpty()) {
            // The handler holds the container rather than the page, so it does not depend on the
            // page while the router pops; the container must outlive it.
            rx::Container* c = &container_;
            auto back = [c] {
                if (c->exists(appRouterProvider))
                    if (const std::shared_ptr<AppRouter> router = c->read(appRouterProvider); router && router->canPop())
                        router->pop();
            };
            outer_->insertWidget(0, new SettingsSubPageBar(title, back));
            addBackKeys(this, back);
        }
        scope_->rebuildNow();
    }
    return ThemedWidget::event(event);
}

void SettingsSubPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

} // namespace pelmora::ui
