/*
 * Paints a rounded, softly tinted strip with a shield and one line of text, and keeps a real
 * button at its right end. The button's geometry, set on resize, also decides where the painted
 * text must stop, so painting reads what the last resize left behind. The guide text is a free
 * function beside the widget and touches none of its state.
 */
#include "vault_ui/quick_access/qa_extension_banner.h"

#include "design_system/components/zavix_button.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_metrics.h"

#include <QPainter>
#include <QPainterPath>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Detail& qaExtension = kQaMetrics.detail;

} // namespace

QaExtensionBanner::QaExtensionBanner(QString browsers, QString text, QString guideLabel, std::function<void()> onGuide,
                                     QWidget* parent)
    : ThemedWidget(parent), browsers_(std::move(browsers)), text_(std::move(text))
{
    setObjectName(QStringLiteral("qaExtensionBanner"));
    // The text is painted rather than held by a label, so assistive tools get it from here, whole
    // even when the painted line is cut short.
    setAccessibleName(text_);
    ZavixButton::Options small;
    small.size = ZavixButtonSize::sm;
    guide_ = new ZavixButton(guideLabel, std::move(onGuide), small, this);
    guide_->setObjectName(QStringLiteral("qaSetupGuide"));
}

void QaExtensionBanner::resizeEvent(QResizeEvent*)
{
    // The button keeps its own size and is centred by height: in a banner 38 high, a button 28
    // high gets its top at (38 - 28) / 2 = 5.
    const QSize hint = guide_->sizeHint();
    guide_->setGeometry(width() - qaExtension.extensionButtonInset - hint.width(), (height() - hint.height()) / 2, hint.width(),
                        hint.height());
}

void QaExtensionBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), qaExtension.extensionRadius, qaExtension.extensionRadius);
    p.fillPath(path, scheme().accentSoft);
    paintIcon(p, QRectF(qaExtension.extensionIconX, (height() - qaExtension.bannerIcon) / 2.0, qaExtension.bannerIcon, qaExtension.bannerIcon),
              ZavixIcons::shield, qaExtension.bannerIcon, scheme().accent);
    p.setFont(ZavixTextStyles::caption().withWeight(500).font());
    p.setPen(scheme().text);
    // At a width of 748 with a button 90 wide, the button starts at 650, the text must end at 640,
    // and 604 pixels are left before it is elided.
    const int right = guide_->geometry().left() - qaExtension.extensionTextGap;
    p.drawText(QRect(qaExtension.extensionTextX, 0, right - qaExtension.extensionTextX, height()), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text_, Qt::ElideRight, right - qaExtension.extensionTextX));
}

// Two separate choices by `ctx`, joined by a blank line: the steps, then the note on the store
// listing, which can change without touching either translation of the steps.
QString qaGuideMessage(const QWidget* ctx)
{
    return pick(ctx,
                u"Two steps:\n\n1. In Pelmora open Settings → macOS setup → Browser extension and\n   click \"Set up\" to configure the local channel (once only — every\n   browser shares it).\n\n2. Install the Pelmora extension from your browser's extension store\n   (Chrome Web Store / Firefox Add-ons).\n\nOnce installed, the extension icon should read \"Connected\" and web login forms can be filled in one click.\n\nSafari uses system AutoFill and needs no extension.",
                u"两步操作:\n\n1. 打开岚匣「设置 → macOS 设置 → 浏览器扩展」,点「配置」\n   完成本机通道配置(一次即可,所有浏览器共用)。\n\n2. 从浏览器的扩展商店安装岚匣扩展(Chrome Web Store /\n   Firefox Add-ons)。\n\n装好后点扩展图标应显示「已连接」,网页登录框即可一键填充。\n\nSafari 走系统自动填充,不需要装扩展。") +
           QStringLiteral("\n\n") +
           pick(ctx, u"The extension is still under review in the browser stores — once it is listed you can search for it there.",
                u"扩展仍在浏览器商店审核中,上架后即可直接搜索安装。");
}

} // namespace pelmora::ui
