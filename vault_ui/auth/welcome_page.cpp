/*
 * Lays out the first screen of an app without a vault and offers two ways on: a button that pushes
 * "/welcome/create" and a link that pushes "/welcome/bootstrap". The constructor does all the
 * work; it fills a column, starts the entrances, and hands the column to the scaffold, which fills
 * the page. Nothing is loaded and no state changes afterwards, so the two callbacks are the only
 * behaviour left once the page stands.
 */
#include "vault_ui/auth/welcome_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "design_system/components/motion.h"
#include "design_system/components/zavix_button.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QVBoxLayout>

namespace pelmora::ui {

WelcomePage::WelcomePage(rx::Container& container, QString location, QWidget* parent) : QWidget(parent)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    auto* logo = new PelmoraLogo(72);
    rows->addWidget(logo, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace20);
    ZavixLabel* title = authLabel(pick(this, "Welcome to Pelmora", "欢迎使用岚匣"), ZavixTextStyles::subdisplay(),
                                  ZavixColorRole::text, column, Qt::AlignHCenter);
    rows->addWidget(title);
    rows->addSpacing(kSpace10);
    ZavixLabel* tagline =
        authLabel(pick(this, "A local vault. Everything is encrypted before it leaves your device.",
                    "本地保险库。所有内容在离开设备前就已加密。"),
                  authStyle(ZavixTextSize::body, 400, 0, 1.6), ZavixColorRole::textSecondary, column, Qt::AlignHCenter);
    tagline->setMaximumWidth(380);
    rows->addWidget(tagline, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace28);

    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::md;
    primary.fullWidth = true;
    // Both callbacks keep this address and nothing of the page, so the container has to outlive
    // the button and the link.
    rx::Container* c = &container;
    create_ = new ZavixButton(
        pick(this, "Create a new vault", "创建新的保险库"), [c] { routerPush(*c, QStringLiteral("/welcome/create")); },
        primary, column);
    create_->setFixedWidth(300);
    // The entrance below is attached to the returned holder instead of the button itself.
    QWidget* createColumn = motionHolder(rows, create_, Qt::AlignHCenter);
    rows->addSpacing(kSpace16);
    connect_ = new AuthLink(pick(this, "Connect to an existing vault via sync", "从同步连接已有保险库"),
                            [c] { routerPush(*c, QStringLiteral("/welcome/bootstrap")); }, false, column);
    rows->addWidget(connect_, 0, Qt::AlignHCenter);

    // The column enters element by element; a return to the page does not replay it.
    const std::pair<QWidget*, int> entrances[] = {{logo, 0}, {title, 80}, {tagline, 160}, {createColumn, 240}, {connect_, 320}};
    // Starts lie 80 ms apart and each style is given 360, so neighbours overlap: the title sets
    // off while the logo is still moving.
    for (const auto& [element, delayMs] : entrances)
        Reveal::attach(element, delayMs, RevealStyle{360, 0.05});
    scaffold_->setContent(column);
    // Focus given to the page goes to the create button, the main way on.
    setFocusProxy(create_);
}

} // namespace pelmora::ui
