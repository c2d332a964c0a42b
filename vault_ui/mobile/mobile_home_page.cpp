#include "vault_ui/mobile/mobile_home_page.h"

#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/mobile/mobile_watchtower_page.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/vault/home/new_item_menu.h"

#include "app_core/services/vault/vault_search_focus_node.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

// ---- MobileHomePage

MobileHomePage::MobileHomePage(rx::Container& container, std::function<void()> smartPaste, QWidget* parent)
    : ThemedWidget(parent), container_(container), smartPaste_(std::move(smartPaste))
{
    setObjectName(QStringLiteral("mobileHomePage"));
    query_ = new ZavixTextController(QString(), this);
    focus_ = new SearchFocusNode(QStringLiteral("mobileSearch"), this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace0);
    tabBar_ = new ZavixMobileTabBar(current_, [this](MobileTab tab) { onTabChanged(tab); }, 0, this);
    tabBar_->setFixedHeight(ZavixMobileTabBar::kHeight);
    column_->addWidget(tabBar_);
    // The security badge counts the last report's findings as they stand for
    // the list; none before the first scan. Watching it starts no scan.
    scope_ = std::make_unique<rx::WatchScope>(container_, [this] {
        const std::optional<WatchtowerReport> report = scope_->watch(healthReportProvider);
        tabBar_->setSecurityCount(report ? int(report->findings.size()) : 0);
    });
    scope_->rebuildNow();
    showContent();
}

MobileHomePage::~MobileHomePage() = default;

void MobileHomePage::onTabChanged(MobileTab tab)
{
    if (tab == MobileTab::add) {
        openCreateSheet();
        return;
    }
    const bool same = tab == current_;
    current_ = tab;
    if (tab == MobileTab::search) {
        kind_.reset();
        codesOnly_ = false;
    }
    // The search tab already shown keeps its own chip; only the field is focused.
    if (!same || tab != MobileTab::search)
        showContent();
    if (tab == MobileTab::search)
        focus_->requestFocus();
}

void MobileHomePage::browseKind(ItemKind kind)
{
    kind_ = kind;
    codesOnly_ = false;
    current_ = MobileTab::search;
    showContent();
}

void MobileHomePage::browseTotp()
{
    kind_.reset();
    codesOnly_ = true;
    current_ = MobileTab::search;
    showContent();
}

void MobileHomePage::showContent()
{
    tabBar_->setCurrent(current_);
    QWidget* next = nullptr;
    switch (current_) {
    case MobileTab::search:
        next = new MobileSearchTab(container_, query_, focus_, kind_, codesOnly_, this);
        break;
    case MobileTab::security:
        next = new MobileWatchtowerPage(container_, this);
        break;
    case MobileTab::settings:
        next = new SettingsPage(container_, this);
        // Its scroll bars are stock ones: dressed like the other tabs'.
        if (const Theme* theme = Theme::of(this))
            for (QScrollBar* bar : next->findChildren<QScrollBar*>())
                bar->setStyle(theme->style());
        break;
    case MobileTab::home:
    case MobileTab::add:
        next = new MobileHomeTab(container_,
                                 {.openSearch = [this] { onTabChanged(MobileTab::search); },
                                  .browseKind = [this](ItemKind kind) { browseKind(kind); },
                                  .browseTotp = [this] { browseTotp(); },
                                  .create = [this] { openCreateSheet(); }},
                                 this);
        break;
    }
    if (content_) {
        // A tab's content goes with it: its timers stop and its chip choice is dropped.
        content_->hide();
        content_->deleteLater();
    }
    content_ = next;
    column_->insertWidget(0, next, 1);
    next->show();
}

void MobileHomePage::openCreateSheet()
{
    if (createSheet_)
        return;
    QPointer<MobileHomePage> self(this);
    auto layer = std::make_shared<QPointer<OverlayLayer>>();
    // One answer per sheet: the first of a pick and a dismissal.
    auto answered = std::make_shared<bool>(false);
    auto answer = [self, answered](std::optional<ItemKind> kind, bool smartPaste) {
        if (*answered)
            return;
        *answered = true;
        if (self)
            self->createChosen(kind, smartPaste);
    };
    // A pick answers, then closes the sheet; a sheet that closes by itself
    // (dismissed, or its window going) answers nothing. The pick comes first:
    // a close without animation reports the sheet closed at once, which
    // would take the one answer.
    auto pickAndClose = [layer, answer](std::optional<ItemKind> kind, bool smartPaste) {
        answer(kind, smartPaste);
        if (*layer)
            (*layer)->close();
    };
    // Made in the window, so its texts follow the window's language (the
    // sheet takes it over).
    auto* menu = new NewItemTypeMenu([pickAndClose](ItemKind kind) { pickAndClose(kind, false); },
                                     [pickAndClose] { pickAndClose(std::nullopt, true); }, window());
    createSheet_ = menu;
    auto* sheet = new MobileSheet(std::nullopt, menu, 0.85);
    *layer = openBottomSheet(this, sheet, [answer] { answer(std::nullopt, false); });
}

void MobileHomePage::createChosen(std::optional<ItemKind> kind, bool smartPaste)
{
    if (!isVisible())
        return;
    if (smartPaste) {
        if (smartPaste_)
            smartPaste_();
        return;
    }
    if (!kind || !container_.exists(appRouterProvider))
        return;
    container_.read(appRouterProvider)->push(QStringLiteral("/item/new/") + itemKindName(*kind));
}

} // namespace pelmora::ui
