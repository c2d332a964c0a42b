#include "vault_ui/settings/settings_sub_page.h"

#include "design_system/tokens/spacing_tokens.h"
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/router/app_router.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

SettingsSubPage::SettingsSubPage(SettingsSubPageOptions options, QWidget* parent) : ThemedWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->setSpacing(kSpace0);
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
    content_->setMaximumWidth(options.maxWidth);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(options.spacing);
    centre->addWidget(content_, 1);
    scroll_->setWidget(holder);
    outer->addWidget(scroll_, 1);
    followThemeScrollBars(scroll_);
}

void SettingsSubPage::addBar(const QString& title, rx::Container& container)
{
    if (barAdded_)
        return;
    barAdded_ = true;
    rx::Container* c = &container;
    auto back = [c] {
        if (c->exists(appRouterProvider))
            if (const std::shared_ptr<AppRouter> router = c->read(appRouterProvider); router && router->canPop())
                router->pop();
    };
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, new SettingsSubPageBar(title, back));
    addBackKeys(this, back);
}

} // namespace pelmora::ui
