#include "vault_ui/quick_access/quick_access_dialog.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/biometric_service.h"
#include "app_core/services/foreground_app.h"
#include "app_core/services/tool_setup_service.h"
#include "app_core/services/autofill_bridge_service.h"
#include "app_core/services/favicon_service.h"
#include "app_core/services/password_generator_service.h"
#include "app_core/services/auth_state.h"
#include "app_core/services/quick_access_providers.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/value_animation.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_tooltip.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/opaque_window.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/overlay_tokens.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_commands.h"
#include "vault_ui/quick_access/qa_suggestions.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/detail/totp_field.h"
#include "vault_ui/vault/list/item_list_logic.h"
#include "vault_ui/vault/share/share_item_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QLinearGradient>
#include <QSet>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPolygon>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QUrl>
#include <QVariantAnimation>

#include <cmath>
#include <exception>
#include <memory>

namespace pelmora::ui {

namespace {

constexpr int kOpenWidth = 780;
constexpr int kOpenHeight = 520;
constexpr int kLockedWidth = 560;
// The locked card is taller when it offers Touch ID.
constexpr int kLockedHeight = 280;
constexpr int kLockedHeightWithTouchId = 334;
// Rows of the locked card: the error (two lines at most), Touch ID, the line under them.
constexpr int kLockedErrorTop = 200;
constexpr int kLockedTouchIdTop = 240;
// The browser-extension banner's band under the search bar.
constexpr int kBannerBand = 50;
constexpr qreal kQuickAccessDialogRadius = 16;
constexpr int kBarHeight = 60;
constexpr int kFooterHeight = 36;
constexpr int kLeftWidth = 300;
constexpr int kRowHeight = 48;
constexpr int kHeaderRowHeight = 28;
constexpr qint64 kQaDetailDebounceMs = 120;

void fadeOnly(QPainter& p, const QRectF& r, const QColor& c, qreal radius = 8)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

// ---- One list that draws either the results or the commands.
// How a row's leading mark is drawn: a command's glyph, a site icon (or its
// letter tile until the icon is there), or the kind's category tile.
enum class QaMark { glyph, site, category };

struct QaRow {
    QString title;
    QString subtitle;
    QString trailing;
    std::optional<ZavixIcons> icon;
    bool danger = false;
    bool header = false;
    QaMark mark = QaMark::glyph;
    std::optional<QString> host; // letter tile of a site
    QString category;
    QString siteKey; // the text the site icon is asked for
    QImage image;    // decoded site icon, when there is one
};

// The leading mark of an item: the site icon of a login or passkey (its
// letter tile while the icon is missing), the category tile otherwise.
void paintQaItemMark(QPainter& p, const QRectF& box, const QaRow& row, ZavixBrightness brightness)
{
    if (row.mark == QaMark::category) {
        CategoryIcon::paint(p, box, row.category, 8, brightness);
        return;
    }
    if (row.image.isNull()) {
        BrandFavicon::paintPlaceholder(p, box, 8, row.host, row.title);
        return;
    }
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    p.setClipPath(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, row.image);
    p.restore();
}

class QaRowList : public ThemedWidget {
public:
    std::function<void(int)> onHover;
    std::function<void(int)> onClick;

    void setRows(std::vector<QaRow> rows, int active, QString empty)
    {
        rows_ = std::move(rows);
        active_ = active;
        empty_ = std::move(empty);
        // Assistive tools read the highlighted result, or why there is none.
        const int at = rowOf(active_);
        if (at >= 0 && at < int(rows_.size())) {
            const QaRow& row = rows_[size_t(at)];
            setAccessibleDescription(row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle);
        } else {
            setAccessibleDescription(empty_);
        }
        // Keep the active row in view.
        const int y = rowTop(rowOf(active_));
        if (y < scroll_)
            scroll_ = y;
        else if (y + kRowHeight > scroll_ + height())
            scroll_ = y + kRowHeight - height();
        scroll_ = std::clamp(scroll_, 0, std::max(0, contentHeight() - height()));
        update();
    }
    int activeIndex() const { return active_; }
    void setSiteImage(const QString& key, const QImage& image)
    {
        bool changed = false;
        for (QaRow& row : rows_) {
            if (row.mark == QaMark::site && row.siteKey == key) {
                row.image = image;
                changed = true;
            }
        }
        if (changed)
            update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (rows_.empty()) {
            const ZavixTextStyle st = ZavixTextStyles::body();
            p.setFont(st.font());
            p.setPen(scheme().textSecondary);
            p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, empty_);
            return;
        }
        p.translate(0, -scroll_);
        int item = 0;
        for (int i = 0; i < int(rows_.size()); ++i) {
            const QaRow& row = rows_[size_t(i)];
            const QRect r(8, rowTop(i), width() - 16, row.header ? kHeaderRowHeight : kRowHeight);
            if (row.header) {
                // The app's own icon, when it sent one that decodes, then the source.
                int x = r.left() + 10;
                if (!row.image.isNull()) {
                    p.save();
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.drawImage(QRectF(x, r.center().y() - 7, 14, 14), row.image);
                    p.restore();
                    x += 14 + 6;
                }
                const ZavixTextStyle st = ZavixTextStyles::caption();
                p.setFont(st.font());
                p.setPen(scheme().textSecondary);
                const QRect text(x, r.top(), r.right() - 10 - x, r.height());
                p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.title, Qt::ElideRight, text.width()));
                continue;
            }
            if (item == active_)
                fadeOnly(p, r, scheme().selection);
            const QColor fg = row.danger ? scheme().danger : scheme().text;
            int x = r.left() + 10;
            if (row.mark != QaMark::glyph) {
                paintQaItemMark(p, QRectF(x, r.center().y() - 14, 28, 28), row, brightness());
                x += 28 + 10;
            } else if (row.icon) {
                const QRectF box(x, r.center().y() - 9 + 1, 18, 18);
                paintIcon(p, box, *row.icon, 18, row.danger ? scheme().danger : scheme().textSecondary);
                x += 18 + 10;
            }
            int right = r.right() - 10;
            if (!row.trailing.isEmpty()) {
                const ZavixTextStyle st = ZavixTextStyles::small();
                p.setFont(st.font());
                p.setPen(scheme().textTertiary);
                const int w = p.fontMetrics().horizontalAdvance(row.trailing);
                p.drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, row.trailing);
                right -= w + 8;
            }
            const ZavixTextStyle st = ZavixTextStyles::body().withWeight(500);
            p.setFont(st.font());
            p.setPen(fg);
            const int tw = right - x;
            if (row.subtitle.isEmpty()) {
                p.drawText(QRect(x, r.top(), tw, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.title, Qt::ElideRight, tw));
            } else {
                p.drawText(QRect(x, r.top() + 6, tw, 20), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.title, Qt::ElideRight, tw));
                p.setFont(ZavixTextStyles::caption().font());
                p.setPen(scheme().textSecondary);
                p.drawText(QRect(x, r.top() + 25, tw, 18), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, tw));
            }
            ++item;
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const int i = itemAt(e->position().toPoint());
        if (i >= 0 && i != active_ && onHover)
            onHover(i);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const int i = itemAt(e->position().toPoint());
        if (i >= 0 && onClick)
            onClick(i);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        scroll_ = std::clamp(scroll_ - e->angleDelta().y() / 2, 0, std::max(0, contentHeight() - height()));
        update();
    }

private:
    int rowTop(int row) const
    {
        int y = 4;
        for (int i = 0; i < row && i < int(rows_.size()); ++i)
            y += rows_[size_t(i)].header ? kHeaderRowHeight : kRowHeight;
        return y;
    }
    int contentHeight() const { return rowTop(int(rows_.size())) + 4; }
    int rowOf(int item) const
    {
        int seen = 0;
        for (int i = 0; i < int(rows_.size()); ++i) {
            if (rows_[size_t(i)].header)
                continue;
            if (seen++ == item)
                return i;
        }
        return 0;
    }
    int itemAt(QPoint pos) const
    {
        const int y = pos.y() + scroll_;
        int item = 0;
        for (int i = 0; i < int(rows_.size()); ++i) {
            const int top = rowTop(i);
            const int h = rows_[size_t(i)].header ? kHeaderRowHeight : kRowHeight;
            if (y >= top && y < top + h)
                return rows_[size_t(i)].header ? -1 : item;
            if (!rows_[size_t(i)].header)
                ++item;
        }
        return -1;
    }

    std::vector<QaRow> rows_;
    int active_ = 0;
    int scroll_ = 0;
    QString empty_;
};

// ---- A value card of the detail pane: label over value; a click copies.
struct QaCardLook {
    bool monospace = false;
    qreal valueSize = 0;      // 0: the body size
    qreal letterSpacing = 0;
    bool wrap = false;         // the whole value, wrapped to the card's width (notes)
    std::optional<qreal> ring; // the code's remaining share, 0..1
};

// Lays out a wrapped value: at word boundaries, and anywhere inside a word
// too long for a line (a link, a key); line breaks in the text are kept.
struct QaWrappedText {
    QTextLayout layout;
    qreal height = 0;
};

void qaLayOutWrapped(QaWrappedText& out, const QString& text, const QFont& font, qreal width)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout.setText(shown);
    out.layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font).leading();
    qreal y = 0;
    out.layout.beginLayout();
    for (QTextLine line = out.layout.createLine(); line.isValid(); line = out.layout.createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    out.layout.endLayout();
    out.height = std::ceil(y);
}

class QaValueCard : public ThemedWidget {
public:
    QaValueCard(QString label, QString value, std::function<void()> onClick, QWidget* parent, QaCardLook look = {})
        : ThemedWidget(parent), label_(std::move(label)), value_(std::move(value)), onClick_(std::move(onClick)),
          look_(look)
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label_);
        setAccessibleDescription(value_);
        // A wrapped card takes the height its text needs (heightFor).
        if (!look_.wrap)
            setFixedHeight(look_.valueSize > 16 ? 64 : 58);
        setAttribute(Qt::WA_Hover);
    }
    QString value() const { return value_; }
    // A wrapped card grows with its text: its height at `width`.
    int heightFor(int width) const
    {
        if (!look_.wrap)
            return minimumHeight();
        QaWrappedText text;
        qaLayOutWrapped(text, value_, valueFont(), valueWidth(width));
        return std::max(58, 28 + int(text.height) + 12);
    }
    // A control at the right, left of the copy glyph (the password's eye).
    void setTrailing(QWidget* trailing)
    {
        trailing_ = trailing;
        trailing_->setParent(this);
        trailing_->show();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (trailing_)
            trailing_->setGeometry(width() - 34 - 34, (height() - 28) / 2, 28, 28);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, underMouse() ? scheme().hover : scheme().fill);
        p.setPen(QPen(scheme().border, 0.5));
        p.drawPath(path);
        int right = width() - 50;
        if (trailing_)
            right -= 34;
        if (look_.ring) {
            // The code's remaining time as a ring left of the copy glyph.
            const QRectF ring(right - 22, (height() - 22) / 2.0, 22, 22);
            p.setPen(QPen(scheme().border, 2));
            p.drawEllipse(ring.adjusted(1, 1, -1, -1));
            p.setPen(QPen(scheme().accent, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -int(std::clamp(*look_.ring, 0.0, 1.0) * 360 * 16));
            right -= 30;
        }
        p.setFont(ZavixTextStyles::caption().font());
        p.setPen(scheme().textSecondary);
        p.drawText(QRect(14, 8, right - 14, 18), Qt::AlignLeft | Qt::AlignVCenter, label_);
        p.setFont(valueFont());
        p.setPen(scheme().text);
        const QRect valueBox(14, 28, right - 14, height() - 36);
        if (look_.wrap) {
            QaWrappedText text;
            qaLayOutWrapped(text, value_, valueFont(), valueWidth(width()));
            text.layout.draw(&p, QPointF(valueBox.left(), valueBox.top()));
        } else {
            p.drawText(valueBox, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(value_, Qt::ElideRight, valueBox.width()));
        }
        paintIcon(p, QRectF(width() - 34, (height() - 18) / 2.0, 18, 18), ZavixIcons::copy, 14,
                  scheme().textTertiary);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    QFont valueFont() const
    {
        const qreal size = look_.valueSize > 0 ? look_.valueSize : ZavixTextStyles::body().font().pixelSize();
        return zavixFont(size, 400, look_.letterSpacing, look_.monospace);
    }
    // The value's width in a card `width` wide: the copy glyph takes the right.
    static qreal valueWidth(int width) { return width - 50 - 14; }

    QString label_;
    QString value_;
    std::function<void()> onClick_;
    QaCardLook look_;
    QWidget* trailing_ = nullptr;
};

// A banner over the detail: a shield and one line on a faint accent wash.
class QaCodeBanner : public ThemedWidget {
public:
    QaCodeBanner(QString text, QWidget* parent) : ThemedWidget(parent), text_(std::move(text))
    {
        setObjectName(QStringLiteral("qaCodeBanner"));
        setAccessibleName(text_);
        setFixedHeight(32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient wash(0, 0, width(), 0);
        QColor from = scheme().accent;
        from.setAlphaF(0.14);
        QColor to = scheme().accent;
        to.setAlphaF(0.03);
        wash.setColorAt(0, from);
        wash.setColorAt(1, to);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, wash);
        paintIcon(p, QRectF(10, (height() - 16) / 2.0, 16, 16), ZavixIcons::shield, 16, scheme().accent);
        p.setFont(ZavixTextStyles::caption().withWeight(500).font());
        p.setPen(scheme().accent);
        p.drawText(QRect(34, 0, width() - 44, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

// Over the lists while a browser here could take the extension: a shield,
// which browsers, and the way to the set-up guide.
class QaExtensionBanner : public ThemedWidget {
public:
    QaExtensionBanner(QString browsers, QString text, QString guideLabel, std::function<void()> onGuide,
                      QWidget* parent)
        : ThemedWidget(parent), browsers_(std::move(browsers)), text_(std::move(text))
    {
        setObjectName(QStringLiteral("qaExtensionBanner"));
        setAccessibleName(text_);
        ZavixButton::Options small;
        small.size = ZavixButtonSize::sm;
        guide_ = new ZavixButton(guideLabel, std::move(onGuide), small, this);
        guide_->setObjectName(QStringLiteral("qaSetupGuide"));
    }
    const QString& browsers() const { return browsers_; }
    const QString& text() const { return text_; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSize hint = guide_->sizeHint();
        guide_->setGeometry(width() - 8 - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, scheme().accentSoft);
        paintIcon(p, QRectF(12, (height() - 16) / 2.0, 16, 16), ZavixIcons::shield, 16, scheme().accent);
        p.setFont(ZavixTextStyles::caption().withWeight(500).font());
        p.setPen(scheme().text);
        const int right = guide_->geometry().left() - 10;
        p.drawText(QRect(36, 0, right - 36, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text_, Qt::ElideRight, right - 36));
    }

private:
    QString browsers_;
    QString text_;
    ZavixButton* guide_ = nullptr;
};

// The locked card's two actions: the unlock square at the end of the
// password field (a spinner while unlocking) and the round Touch ID button.
// Neither reacts while an unlock runs.
class QaLockedAction : public ZavixInteractive {
public:
    enum class Look { unlock, touchId };
    QaLockedAction(Look look, const QString& name, std::function<void()> onTap, QWidget* parent = nullptr)
        : ZavixInteractive({.pointerCursor = true}, parent), look_(look), onTap_(std::move(onTap))
    {
        setAccessibleName(name);
        setToolTip(name);
        new ZavixTooltip(this, [this] { return toolTip(); });
        const int side = look_ == Look::unlock ? 32 : 44;
        setFixedSize(side, side);
        spinner_ = makeAnim(this, 900, QEasingCurve::Linear, [this](qreal v) {
            phase_ = v;
            update();
        });
        spinner_->setStartValue(0.0);
        spinner_->setEndValue(1.0);
        spinner_->setLoopCount(-1);
    }
    void setBusy(bool busy)
    {
        if (busy_ == busy)
            return;
        busy_ = busy;
        if (busy_ && look_ == Look::unlock)
            spinner_->start();
        else
            spinner_->stop();
        refreshInteractive();
        update();
    }
    bool isBusy() const { return busy_; }
    bool isInteractive() const override { return !busy_; }
    // The field lays its suffix out by this.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void activate() override
    {
        if (!busy_ && onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPointF c = box.center();
        if (look_ == Look::unlock) {
            QPainterPath path;
            path.addRoundedRect(box, 8, 8);
            p.fillPath(path, isPressed() ? scheme().accentStrong : scheme().accent);
            const QRectF glyph(c.x() - 8, c.y() - 8, 16, 16);
            if (busy_)
                paintSpinner(p, glyph.adjusted(1, 1, -1, -1), Qt::white, 2, phase_);
            else
                paintIcon(p, glyph, ZavixIcons::lock, 16, Qt::white);
            return;
        }
        p.setPen(QPen(scheme().border, 1));
        p.setBrush(isHovered() && !busy_ ? scheme().hover : scheme().fill);
        p.drawEllipse(box);
        paintIcon(p, QRectF(c.x() - 12, c.y() - 12, 24, 24), ZavixIcons::fingerprint, 24, scheme().accent);
    }

private:
    Look look_;
    std::function<void()> onTap_;
    QVariantAnimation* spinner_ = nullptr;
    qreal phase_ = 0;
    bool busy_ = false;
};

// The set-up guide's texts.
QString qaGuideMessage(const QWidget* ctx)
{
    return pick(ctx,
                u"Two steps:\n\n1. In Pelmora open Settings → macOS setup → Browser extension and\n   click \"Set up\" to configure the local channel (once only — every\n   browser shares it).\n\n2. Install the Pelmora extension from your browser's extension store\n   (Chrome Web Store / Firefox Add-ons).\n\nOnce installed, the extension icon should read \"Connected\" and web login forms can be filled in one click.\n\nSafari uses system AutoFill and needs no extension.",
                u"两步操作:\n\n1. 打开岚匣「设置 → macOS 设置 → 浏览器扩展」,点「配置」\n   完成本机通道配置(一次即可,所有浏览器共用)。\n\n2. 从浏览器的扩展商店安装岚匣扩展(Chrome Web Store /\n   Firefox Add-ons)。\n\n装好后点扩展图标应显示「已连接」,网页登录框即可一键填充。\n\nSafari 走系统自动填充,不需要装扩展。") +
           QStringLiteral("\n\n") +
           pick(ctx, u"The extension is still under review in the browser stores — once it is listed you can search for it there.",
                u"扩展仍在浏览器商店审核中,上架后即可直接搜索安装。");
}

// A six-digit code reads as two groups of three; any other length as is.
QString groupedQaCode(const QString& code)
{
    return code.size() == 6 ? code.left(3) + QLatin1Char(' ') + code.mid(3) : code;
}

QString maskOf(const QString& password)
{
    return QString(std::clamp(int(password.size()), 8, 16), QChar(0x2022));
}

} // namespace

// ---- The card: the search layout while unlocked, the unlock card otherwise.
class QuickAccessCard : public ThemedWidget {
public:
    QuickAccessCard(rx::Container& container, QWidget* context, std::function<void()> close,
                    std::function<void()> relayout)
        : container_(container), context_(context), close_(std::move(close)), relayout_(std::move(relayout))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("pelmoraQuickAccessCard"));
        setAccessibleName(QStringLiteral("Quick Access"));
        subs_.push_back(container_.listen(isUnlockedProvider, [this](bool, bool) { build(); }));
        subs_.push_back(container_.listen(vaultServiceProvider, [this](const auto&, const auto&) { refresh(); }));
        subs_.push_back(container_.listen(qaFrontmostAppProvider, [this](const auto&, const auto&) { refresh(); }));
        // The tab's host may arrive after the panel opened.
        subs_.push_back(container_.listen(qaBrowserOriginProvider, [this](const auto&, const auto&) { refresh(); }));
        build();
        QPointer<QuickAccessCard> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->afterFirstFrame(); }, Qt::QueuedConnection);
    }
    ~QuickAccessCard() override { *alive_ = false; }

    bool unlocked() const { return unlocked_; }
    QSize preferred() const
    {
        if (unlocked_)
            return QSize(kOpenWidth, kOpenHeight);
        return QSize(kLockedWidth, touchIdOffered() ? kLockedHeightWithTouchId : kLockedHeight);
    }
    void focusFirst()
    {
        if (search_)
            search_->lineEdit()->setFocus(Qt::OtherFocusReason);
        else if (password_)
            password_->lineEdit()->setFocus(Qt::OtherFocusReason);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kQuickAccessDialogRadius, kQuickAccessDialogRadius);
        p.fillPath(card, scheme().surfaceRaised);
        p.setPen(QPen(scheme().border, 0.5));
        p.drawPath(card);
        if (!unlocked_) {
            PelmoraLogo::paint(p, QRectF((width() - 72) / 2.0, 28, 72, 72));
            p.setFont(zavixFont(17, 600));
            p.setPen(scheme().text);
            p.drawText(QRect(0, 108, width(), 26), Qt::AlignCenter, pick(context_, "Pelmora", "岚匣"));
            if (!error_.isEmpty()) {
                p.setFont(ZavixTextStyles::caption().font());
                p.setPen(scheme().danger);
                p.drawText(QRect(40, kLockedErrorTop, width() - 80, kLockedTouchIdTop - kLockedErrorTop - 4),
                           Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, error_);
            }
            const QString line = lockedLine();
            if (!line.isEmpty()) {
                p.setFont(ZavixTextStyles::caption().font());
                p.setPen(scheme().textSecondary);
                p.drawText(QRect(40, touchIdOffered() ? kLockedTouchIdTop + 54 : kLockedTouchIdTop, width() - 80, 20),
                           Qt::AlignCenter, line);
            }
            return;
        }
        p.setPen(QPen(scheme().divider, 0.5));
        p.drawLine(QPointF(0, kBarHeight), QPointF(width(), kBarHeight));
        p.drawLine(QPointF(kLeftWidth, contentTop()), QPointF(kLeftWidth, height() - kFooterHeight));
        p.drawLine(QPointF(0, height() - kFooterHeight), QPointF(width(), height() - kFooterHeight));
        p.setFont(ZavixTextStyles::small().font());
        p.setPen(scheme().textTertiary);
        p.drawText(QRect(width() - 56, 0, 40, kBarHeight), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Esc"));
        const QRect foot(16, height() - kFooterHeight, width() - 32, kFooterHeight);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, pick(context_, "Pelmora Quick Access", "岚匣 Quick Access"));
        p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                   commandMode() ? pick(context_, "↑↓ pick command · ⏎ run · Esc close", "↑↓ 选择命令 · ⏎ 执行 · Esc 关闭")
                                 : pick(context_, "↑↓ navigate · ⏎ copy password · / commands · Esc close",
                                       "↑↓ 选择 · ⏎ 复制密码 · / 命令 · Esc 关闭"));
        if (!shownDetail()) {
            p.setFont(ZavixTextStyles::body().font());
            p.setPen(scheme().textSecondary);
            p.drawText(QRect(kLeftWidth, contentTop(), width() - kLeftWidth, height() - contentTop() - kFooterHeight),
                       Qt::AlignCenter, pick(context_, "Search for a password, or pick an item", "搜索密码或选择一个条目"));
        }
    }

    void resizeEvent(QResizeEvent*) override { layoutChildren(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (search_ && watched == search_->lineEdit() && event->type() == QEvent::KeyPress)
            return handleKey(static_cast<QKeyEvent*>(event));
        return ThemedWidget::eventFilter(watched, event);
    }

private:
    bool commandMode() const { return search_ && search_->text().startsWith(QLatin1Char('/')); }
    // Where the lists start: under the search bar, and under the banner when shown.
    int contentTop() const { return kBarHeight + (banner_ ? kBannerBand : 0); }
    bool touchIdOffered() const { return !unlocked_ && capability_ && capability_->available; }
    // The line under the locked card's controls.
    QString lockedLine() const
    {
        if (!touchIdOffered())
            return pick(context_, "Your master password is required to unlock.", "需要您的主密码以解锁。");
        if (!capability_->enabled)
            return pick(context_, "Your master password is required before Touch ID can be used.",
                        "需要您的主密码以使用 Touch ID。");
        return {};
    }

    std::optional<VaultItem> shownDetail() const
    {
        const std::optional<VaultItem>& item = commandMode() ? lastActive_ : activeItem();
        return item;
    }
    std::optional<VaultItem> activeItem() const
    {
        if (active_ >= 0 && active_ < int(shown_.size()))
            return shown_[size_t(active_)];
        return std::nullopt;
    }

    void clearChildren()
    {
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->deleteLater();
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->hide();
        search_ = nullptr;
        password_ = nullptr;
        generate_ = nullptr;
        pin_ = nullptr;
        openMain_ = nullptr;
        codeBanner_ = nullptr;
        list_ = nullptr;
        detailScroll_ = nullptr;
        detail_ = nullptr;
        detailHeader_ = nullptr;
        cards_.clear();
        unlockButton_ = nullptr;
        touchId_ = nullptr;
        capability_.reset();
        bannerScope_.reset();
        banner_ = nullptr;
        // Nothing read before a lock is shown or asked for after it.
        detailTimer_.cancel();
        codeTimer_.cancel();
        detail_item_.reset();
        code_.reset();
        requestedId_.clear();
        detailLoading_ = false;
        revealed_ = false;
    }

    void build()
    {
        const bool unlocked = container_.read(isUnlockedProvider);
        if (built_ && unlocked == unlocked_)
            return;
        built_ = true;
        unlocked_ = unlocked;
        clearChildren();
        if (unlocked_)
            buildSearch();
        else
            buildLocked();
        if (relayout_)
            relayout_();
        layoutChildren();
        update();
        QPointer<QuickAccessCard> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->focusFirst(); }, Qt::QueuedConnection);
    }

    void buildLocked()
    {
        error_.clear();
        ZavixInputOptions opts;
        opts.hint = pick(context_, "Master password", "主密码");
        opts.prefixIcon = ZavixIcons::lock;
        opts.obscure = true;
        opts.large = true;
        opts.monospace = true;
        opts.onChanged = [this](const QString&) {
            if (!error_.isEmpty()) {
                error_.clear();
                password_->setAccessibleDescription(QString());
                password_->setError(false);
                update();
            }
        };
        opts.onSubmitted = [this](const QString&) { startUnlock(); };
        unlockButton_ = new QaLockedAction(QaLockedAction::Look::unlock, pick(context_, "Unlock", "解锁"),
                                           [this] { startUnlock(); });
        unlockButton_->setObjectName(QStringLiteral("qaUnlock"));
        unlockButton_->setBusy(unlocking_);
        opts.suffix = unlockButton_;
        password_ = new ZavixInput(opts, this);
        password_->setObjectName(QStringLiteral("qaMasterPassword"));
        password_->show();
        runAndForget(loadCapability());
    }

    // Offers Touch ID once the device says it can; nothing while that loads
    // or when it cannot be read.
    QCoro::Task<void> loadCapability()
    {
        const std::shared_ptr<bool> alive = alive_;
        std::optional<BiometricCapability> capability;
        try {
            QCoro::Task<BiometricCapability> read = container_.future(biometricCapabilityProvider);
            capability = co_await read;
        } catch (...) {
            // Without it the card offers the password alone.
        }
        if (!*alive || unlocked_ || !password_ || !capability)
            co_return;
        capability_ = capability;
        if (capability_->available && !touchId_) {
            touchId_ = new QaLockedAction(QaLockedAction::Look::touchId, QStringLiteral("Touch ID"),
                                          [this] { onTouchId(); }, this);
            touchId_->setObjectName(QStringLiteral("qaTouchId"));
            touchId_->setBusy(unlocking_);
            touchId_->show();
        }
        if (relayout_)
            relayout_();
        layoutChildren();
        update();
    }

    void onTouchId()
    {
        if (unlocking_ || !capability_)
            return;
        if (capability_->enabled) {
            runAndForget(biometricUnlock());
            return;
        }
        ToastOptions options = toastOptionsFor(ToastKind::success);
        options.tone = ToastTone::info;
        options.icon = ZavixIcons::fingerprint;
        ToastManager::show(context_ ? context_.data() : this,
                           pick(context_,
                                "This vault hasn't enabled Touch ID yet. Unlock with your master password, then enable "
                                "it in Settings → Security.",
                                "此保险库还没启用 Touch ID,请先用主密码解锁后到 设置 → 安全 里开启。"),
                           options);
    }

    void setUnlocking(bool unlocking)
    {
        unlocking_ = unlocking;
        if (unlockButton_)
            unlockButton_->setBusy(unlocking);
        if (touchId_)
            touchId_->setBusy(unlocking);
        update();
    }

    void showUnlockError(const QString& error)
    {
        error_ = error;
        if (password_) {
            password_->setAccessibleDescription(error_);
            password_->setError(true);
            password_->lineEdit()->setFocus(Qt::OtherFocusReason);
        }
        update();
    }

    void clearUnlockError()
    {
        error_.clear();
        if (password_) {
            password_->setAccessibleDescription(QString());
            password_->setError(false);
        }
        update();
    }

    // The panel opened locked: the system prompt comes up by itself when
    // this vault has Touch ID unlock on. Any failure here is ignored.
    QCoro::Task<void> autoBiometric()
    {
        const std::shared_ptr<bool> alive = alive_;
        if (container_.read(isUnlockedProvider))
            co_return;
        std::optional<BiometricCapability> capability;
        try {
            QCoro::Task<BiometricCapability> read = container_.future(biometricCapabilityProvider);
            capability = co_await read;
        } catch (...) {
            co_return;
        }
        if (!*alive || container_.read(isUnlockedProvider))
            co_return;
        if (capability->available && capability->enabled) {
            QCoro::Task<void> run = biometricUnlock();
            co_await run;
        }
    }

    QCoro::Task<void> biometricUnlock()
    {
        if (unlocking_ || unlocked_)
            co_return;
        const std::shared_ptr<bool> alive = alive_;
        clearUnlockError();
        setUnlocking(true);
        BiometricUnlockResult result = BiometricUnlockResult::failed;
        try {
            std::shared_ptr<BiometricService> service = container_.read(biometricServiceProvider);
            QCoro::Task<BiometricUnlockResult> call = service->unlockDetailed();
            result = co_await call;
        } catch (...) {
            result = BiometricUnlockResult::failed; // shown as a failed attempt
        }
        if (!*alive)
            co_return;
        setUnlocking(false);
        switch (result) {
        case BiometricUnlockResult::success:
            if (password_)
                password_->setText(QString());
            container_.set(isUnlockedProvider, true);
            break;
        case BiometricUnlockResult::canceled:
            if (password_)
                password_->lineEdit()->setFocus(Qt::OtherFocusReason);
            break;
        case BiometricUnlockResult::invalidated:
            showUnlockError(pick(context_,
                                 "Touch ID was reset (due to a system or app update) — unlock with your master "
                                 "password, then re-enable it in Settings.",
                                 "Touch ID 已重置(系统或应用更新导致)— 请用主密码解锁,然后到 设置 → Touch ID 解锁 重新开启"));
            break;
        case BiometricUnlockResult::failed:
            showUnlockError(pick(context_, "Biometric unlock failed — please use your master password",
                                 "生物识别解锁失败,请使用主密码"));
            break;
        }
    }

    // After the first frame: the automatic Touch ID attempt while locked,
    // and, alongside it, learning the app in front when the host named none.
    void afterFirstFrame()
    {
        if (!unlocked_)
            runAndForget(autoBiometric());
        runAndForget(captureForegroundApp());
    }

    QCoro::Task<void> captureForegroundApp()
    {
        const std::shared_ptr<bool> alive = alive_;
        rx::Container& container = container_;
        if (container.read(qaFrontmostAppProvider))
            co_return; // named by the host, which asks its browser itself
        std::shared_ptr<ForegroundAppService> service;
        try {
            service = container.read(foregroundAppServiceProvider);
        } catch (...) {
            co_return; // no way to ask here: no suggestions
        }
        if (!service)
            co_return;
        QCoro::Task<std::optional<ForegroundApp>> capture = service->capture();
        const std::optional<ForegroundApp> app = co_await capture;
        if (!*alive || !app)
            co_return;
        container.set(qaFrontmostAppProvider, app);
        // An earlier panel's tab never counts for this one.
        if (container.read(qaBrowserOriginProvider))
            container.set(qaBrowserOriginProvider, std::optional<QString>());
        const std::optional<qa::BrowserIdentity> browser = qa::browserFor(app->identity);
        if (!browser)
            co_return;
        std::optional<QString> origin;
        try {
            QCoro::Task<std::optional<QString>> ask =
                container.read(autofillBridgeServiceProvider)->activeTabOrigin(qa::browserName(*browser));
            origin = co_await ask;
        } catch (...) {
            co_return; // no host: plain ranking
        }
        if (!*alive || !origin)
            co_return;
        const QString host = QUrl(*origin).host().toLower();
        if (!host.isEmpty())
            container.set(qaBrowserOriginProvider, std::optional<QString>(host));
    }

    // ---- The browser-extension banner.
    void updateBanner()
    {
        if (!bannerScope_)
            return;
        rx::WatchScope& w = *bannerScope_;
        const std::optional<ForegroundApp> app = w.watch(qaFrontmostAppProvider);
        std::vector<BrowserStatus> statuses;
        try {
            const rx::AsyncValue<std::vector<BrowserStatus>>& known = w.watch(browserStatusesProvider);
            if (known.hasValue() && !known.isLoading() && !known.hasError())
                statuses = known.value();
        } catch (...) {
            // Statuses that cannot be read: no banner.
        }
        QStringList names;
        for (const BrowserStatus& status : qa::extensionCandidates(statuses, app))
            names.append(browserKindName(status.kind));
        const QString browsers = names.join(QStringLiteral(" / "));
        if (banner_ && banner_->browsers() != browsers) {
            banner_->hide();
            banner_->deleteLater();
            banner_ = nullptr;
        }
        if (!browsers.isEmpty() && !banner_) {
            banner_ = new QaExtensionBanner(
                browsers,
                pick(context_, QStringLiteral("Install the Pelmora extension to autofill passwords in %1").arg(browsers),
                     QStringLiteral("安装岚匣扩展以在 %1 中自动填充密码").arg(browsers)),
                pick(context_, "Setup guide", "查看安装指南"), [this, browsers] { runAndForget(showInstallGuide(browsers)); },
                this);
            banner_->show();
        }
        layoutChildren();
        update();
    }

    // Whatever the answer, the statuses are read again: the banner goes once
    // the extension's host has been set up meanwhile.
    QCoro::Task<void> showInstallGuide(QString browsers)
    {
        const std::shared_ptr<bool> alive = alive_;
        ConfirmDialog::Options options;
        options.icon = ZavixIcons::shield;
        options.tone = HintToneSeed::info;
        options.cancelLabel = pick(context_, "Later", "稍后再说");
        QCoro::Task<ConfirmDialog::Result> ask = ConfirmDialog::show(
            this, pick(context_, "Got it", "知道了"), qaGuideMessage(context_),
            pick(context_, QStringLiteral("Install the Pelmora extension in %1").arg(browsers),
                 QStringLiteral("在 %1 安装岚匣扩展").arg(browsers)),
            options);
        co_await ask;
        if (*alive)
            container_.invalidate(browserStatusesProvider);
    }

    void startUnlock()
    {
        if (!password_ || unlocking_ || password_->text().isEmpty())
            return;
        QCoro::Task<void> run = unlock(password_->text());
        runAndForget(std::move(run));
    }

    static void runAndForget(QCoro::Task<void> task)
    {
        auto keep = std::make_shared<QCoro::Task<void>>(std::move(task));
        keep->then([keep]() {}, [keep](const std::exception&) {});
    }

    QCoro::Task<void> unlock(QString secret)
    {
        const std::shared_ptr<bool> alive = alive_;
        clearUnlockError();
        setUnlocking(true);
        std::exception_ptr failure;
        try {
            QCoro::Task<void> call = container_.notifier(authServiceProvider).unlock(secret);
            co_await call;
        } catch (...) {
            failure = std::current_exception();
        }
        secret.fill(QChar(0));
        if (!*alive)
            co_return;
        setUnlocking(false);
        if (!failure) {
            if (password_)
                password_->setText(QString());
            container_.set(isUnlockedProvider, true);
            co_return;
        }
        const AuthState& state = container_.read(authServiceProvider);
        if (const auto* err = std::get_if<AuthError>(&state))
            showUnlockError(friendlyMessage(err->kind, err->message));
        else
            showUnlockError(pick(context_, "Unlock failed. Please try again.", "解锁失败,请重试。"));
    }

    void buildSearch()
    {
        search_ = new ZavixSearchBar(pick(context_, "Search items…", "搜索条目…"), nullptr,
                                     [this](const QString&) { onSearchEdited(); }, this);
        search_->setObjectName(QStringLiteral("qaSearch"));
        search_->lineEdit()->installEventFilter(this);
        search_->show();
        generate_ = new ZavixIconButton(ZavixIcons::refresh, [this] { runAndForget(generateAndCopy()); },
                                        pick(context_, "Generate password and copy", "生成密码并复制"), 28, false, this);
        generate_->setObjectName(QStringLiteral("qaGenerate"));
        generate_->show();
        if (container_.read(qaSetPinnedProvider)) {
            pin_ = new ZavixIconButton(ZavixIcons::attach, [this] { togglePin(); }, pinTooltip(), 28, pinned_, this);
            pin_->setObjectName(QStringLiteral("qaPin"));
            pin_->show();
        }
        openMain_ = new ZavixIconButton(ZavixIcons::external, [this] { openMainWindow(); },
                                        pick(context_, "Open main window", "打开主窗口"), 28, false, this);
        openMain_->setObjectName(QStringLiteral("qaOpenMain"));
        openMain_->show();
        list_ = new QaRowList;
        list_->setParent(this);
        list_->setObjectName(QStringLiteral("qaList"));
        list_->setMouseTracking(true);
        list_->onHover = [this](int i) { setActive(i); };
        list_->onClick = [this](int i) {
            if (commandMode())
                runCommand(i);
            else
                setActive(i);
        };
        list_->show();
        // The detail pane scrolls when its cards are taller than it (a long note).
        detailScroll_ = new QScrollArea(this);
        detailScroll_->setObjectName(QStringLiteral("qaDetailScroll"));
        detailScroll_->setFrameShape(QFrame::NoFrame);
        followThemeScrollBars(detailScroll_);
        detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        detailScroll_->setFocusPolicy(Qt::NoFocus);
        detailScroll_->setAutoFillBackground(false);
        detailScroll_->viewport()->setAutoFillBackground(false);
        detail_ = new QWidget;
        detail_->setObjectName(QStringLiteral("qaDetail"));
        detailScroll_->setWidget(detail_);
        detail_->setAutoFillBackground(false);
        detailScroll_->show();
        active_ = 0;
        commandIndex_ = 0;
        bannerScope_ = std::make_unique<rx::WatchScope>(container_, [this] { updateBanner(); });
        bannerScope_->rebuildNow();
        refresh();
    }

    void layoutChildren()
    {
        if (password_) {
            password_->setGeometry(60, 146, width() - 120, 48);
            if (touchId_)
                touchId_->setGeometry((width() - 44) / 2, kLockedTouchIdTop, 44, 44);
            return;
        }
        if (!search_)
            return;
        // Right to left: "Esc", open main window, pin (when offered), generate.
        int x = width() - 16 - 40 - 36;
        openMain_->setGeometry(x, (kBarHeight - 28) / 2, 28, 28);
        if (pin_) {
            x -= 34;
            pin_->setGeometry(x, (kBarHeight - 28) / 2, 28, 28);
        }
        x -= 34;
        generate_->setGeometry(x, (kBarHeight - 28) / 2, 28, 28);
        search_->setGeometry(16, 12, x - 8 - 16, kBarHeight - 24);
        if (banner_)
            banner_->setGeometry(16, kBarHeight + 8, width() - 32, kBannerBand - 12);
        const int top = contentTop();
        list_->setGeometry(0, top + 1, kLeftWidth, height() - top - kFooterHeight - 2);
        detailScroll_->setGeometry(kLeftWidth + 1, top + 1, width() - kLeftWidth - 1, height() - top - kFooterHeight - 2);
        layoutDetail();
    }

    // ---- Results and commands.
    void onSearchEdited()
    {
        active_ = 0;
        commandIndex_ = 0;
        revealed_ = false;
        refresh();
    }

    void setActive(int i)
    {
        if (commandMode()) {
            commandIndex_ = i;
        } else {
            active_ = i;
            revealed_ = false;
        }
        refresh();
    }

    void refresh()
    {
        if (!search_ || !unlocked_)
            return;
        const QString query = search_->text();
        const bool cmd = commandMode();
        std::vector<VaultItem> results;
        if (!cmd) {
            VaultFilter filter;
            filter.query = query;
            const std::vector<VaultItem> found = container_.notifier(vaultServiceProvider).list(filter);
            std::shared_ptr<UsageStatsService> usage;
            try {
                usage = container_.read(usageStatsServiceProvider);
            } catch (...) {
                // Without statistics every item scores 0.
            }
            results = qa::rankItems(found, usage.get(), container_.scheduler().nowMs());
        }
        const std::optional<ForegroundApp> app = container_.read(qaFrontmostAppProvider);
        qa::Suggested s = qa::applySuggestions(std::move(results), query, app, container_.read(qaBrowserOriginProvider));
        shown_ = std::move(s.items);
        suggestions_ = s.count;
        if (!cmd && active_ < int(shown_.size()))
            lastActive_ = shown_[size_t(active_)];

        std::vector<QaRow> rows;
        QString empty;
        if (cmd) {
            commands_ = qa::filteredCommands(query, AppLocalizations::of(context_).isZh());
            if (commandIndex_ >= int(commands_.size()))
                commandIndex_ = std::max(0, int(commands_.size()) - 1);
            for (qa::QaCmd c : commands_) {
                const qa::CommandInfo info = qa::commandInfo(c);
                rows.push_back({pick(context_, info.en, info.zh), {}, QLatin1Char('/') + info.slug, info.icon,
                                c == qa::QaCmd::remove, false});
            }
            empty = pick(context_, "No matching command", "无匹配命令");
        } else {
            if (suggestions_ > 0 && app) {
                const std::optional<QString> host = container_.read(qaBrowserOriginProvider);
                const QString source = qa::browserFor(app->identity) && host && !host->isEmpty() ? *host : app->name;
                QaRow header;
                header.title = pick(context_, QStringLiteral("Suggestions – "), QStringLiteral("建议 – ")) + source;
                header.header = true;
                if (!app->iconPng.isEmpty())
                    header.image = QImage::fromData(app->iconPng); // null when it does not decode: nothing drawn
                rows.push_back(std::move(header));
            }
            for (const VaultItem& item : shown_)
                rows.push_back(itemRow(item));
            empty = query.isEmpty() ? pick(context_, "Type to search", "输入关键字搜索条目")
                                    : pick(context_, QStringLiteral("No item matches \"%1\"").arg(query),
                                           QStringLiteral("未找到匹配 \"%1\" 的条目").arg(query));
        }
        list_->setRows(std::move(rows), cmd ? commandIndex_ : active_, empty);
        const std::optional<VaultItem> item = shownDetail();
        if (item && item->id() != requestedId_)
            loadDetail(item->id());
        rebuildDetail();
        update();
    }

    bool handleKey(QKeyEvent* e)
    {
        const int key = e->key();
        if (key == Qt::Key_Escape) {
            close_();
            return true;
        }
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const bool down = key == Qt::Key_Down;
        const bool up = key == Qt::Key_Up;
        if (commandMode()) {
            if (down || up) {
                if (!commands_.empty())
                    commandIndex_ = std::clamp(commandIndex_ + (down ? 1 : -1), 0, int(commands_.size()) - 1);
                refresh();
                return true;
            }
            if (enter && commandIndex_ < int(commands_.size()) && !commands_.empty()) {
                runCommand(commandIndex_);
                return true;
            }
            return false;
        }
        if (down || up) {
            if (!shown_.empty()) {
                active_ = std::clamp(active_ + (down ? 1 : -1), 0, int(shown_.size()) - 1);
                revealed_ = false;
            }
            refresh();
            return true;
        }
        if (enter && active_ < int(shown_.size()) && !shown_.empty()) {
            runAndForget(copyPasswordAndClose(shown_[size_t(active_)]));
            return true;
        }
        return false;
    }

    // ---- Site icons.
    // The text a login's or passkey's icon is asked for: its first URL, else
    // the passkey's relying party or the item's host.
    static QString siteKeyOf(const VaultItem& item)
    {
        if (!item.urls().isEmpty())
            return item.urls().first();
        if (item.isPasskey())
            return item.passkeyRpId().value_or(QString());
        return item.host().value_or(QString());
    }

    // The cached list holds the core's summaries, which carry a login's user
    // name only as its subtitle (the host stands there when it has none).
    static QString userNameOf(const VaultItem& item)
    {
        if (item.username())
            return *item.username();
        const bool byUser = item.kind() == ItemKind::login || item.kind() == ItemKind::emailAccount;
        if (byUser && item.subtitle() && item.subtitle() != item.host())
            return *item.subtitle();
        return QString();
    }

    QaRow itemRow(const VaultItem& item)
    {
        QaRow row;
        row.title = item.title();
        row.subtitle = userNameOf(item);
        if (item.isPasskey() || item.kind() == ItemKind::login) {
            row.mark = QaMark::site;
            row.host = item.isPasskey() ? item.passkeyRpId() : item.host();
            row.siteKey = siteKeyOf(item);
            row.image = siteImage(row.siteKey);
        } else {
            row.mark = QaMark::category;
            row.category = categoryKeyOf(item.kind());
        }
        return row;
    }

    // The decoded icon when it is at hand; otherwise asks for it once and
    // draws the letter tile meanwhile.
    QImage siteImage(const QString& key)
    {
        if (key.isEmpty())
            return {};
        if (const auto it = siteIcons_.constFind(key); it != siteIcons_.constEnd())
            return *it;
        std::shared_ptr<FaviconService> service;
        try {
            service = container_.read(faviconServiceProvider);
        } catch (...) {
            return {}; // no icons: letter tiles only
        }
        if (!service)
            return {};
        if (const FaviconBytes bytes = service->peek(key)) {
            const QImage image = QImage::fromData(*bytes);
            siteIcons_.insert(key, image);
            return image;
        }
        if (!askedIcons_.contains(key)) {
            askedIcons_.insert(key);
            runAndForget(fetchSiteIcon(QPointer<QuickAccessCard>(this), service, key));
        }
        return {};
    }

    static QCoro::Task<void> fetchSiteIcon(QPointer<QuickAccessCard> card, std::shared_ptr<FaviconService> service,
                                           QString key)
    {
        QCoro::Task<FaviconBytes> fetch = service->fetch(key);
        const FaviconBytes bytes = co_await fetch;
        if (!card || !bytes)
            co_return;
        const QImage image = QImage::fromData(*bytes);
        card->siteIcons_.insert(key, image);
        if (card->list_)
            card->list_->setSiteImage(key, image);
        if (card->detailHeader_ && card->detailHeader_->mark.siteKey == key) {
            card->detailHeader_->mark.image = image;
            card->detailHeader_->update();
        }
    }

    // ---- Detail.
    // Waits a moment before asking, so passing over rows fetches only the
    // one the pointer rests on.
    void loadDetail(const QString& id)
    {
        if (id == requestedId_)
            return;
        requestedId_ = id;
        detail_item_.reset();
        code_.reset();
        codeTimer_.cancel();
        QPointer<QuickAccessCard> self(this);
        detailTimer_ = container_.scheduler().singleShot(kQaDetailDebounceMs, [self, id] {
            if (self && self->requestedId_ == id)
                runAndForget(fetchDetail(self, &self->container_.notifier(vaultServiceProvider), id));
        });
    }

    // A reply for an item no longer asked for is dropped.
    static QCoro::Task<void> fetchDetail(QPointer<QuickAccessCard> card, VaultService* service, QString wanted)
    {
        card->detailLoading_ = true;
        card->codeTimer_.cancel();
        card->rebuildDetail();
        QCoro::Task<std::optional<VaultItem>> fetch = service->fetchDetail(wanted);
        std::optional<VaultItem> got = co_await fetch;
        if (!card || card->requestedId_ != wanted)
            co_return;
        card->detail_item_ = got;
        card->detailLoading_ = false;
        card->code_.reset();
        card->rebuildDetail();
        const QString secret = got ? got->totp().value_or(QString()) : QString();
        if (!secret.isEmpty())
            runAndForget(refreshCode(card, secret));
    }

    // Keeps the shown code current: asks again when it runs out, at least
    // once a second and at most once a minute apart.
    static QCoro::Task<void> refreshCode(QPointer<QuickAccessCard> card, QString secret)
    {
        std::shared_ptr<TotpService> totp = card->container_.read(totpServiceProvider);
        std::optional<TotpResult> result;
        std::exception_ptr failure;
        try {
            QCoro::Task<TotpResult> gen = totp->generate(secret);
            result = co_await gen;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!card || !card->detail_item_ || card->detail_item_->totp().value_or(QString()) != secret)
            co_return;
        if (!result) {
            // A refused secret stays without a code until the next detail;
            // anything else is asked again after a pause.
            if (!isRejectedOtpSecret(failure)) {
                card->codeTimer_ = card->container_.scheduler().singleShot(TotpField::kRetryMs, [card, secret] {
                    if (card)
                        runAndForget(refreshCode(card, secret));
                });
            }
            co_return;
        }
        card->code_ = result;
        card->rebuildDetail();
        const qint64 seconds = std::clamp<qint64>(result->secondsRemaining, 1, 60);
        card->codeTimer_ = card->container_.scheduler().singleShot(seconds * 1000, [card, secret] {
            if (card)
                runAndForget(refreshCode(card, secret));
        });
    }

    std::optional<VaultItem> detailFor(const VaultItem& item) const
    {
        if (detail_item_ && detail_item_->id() == item.id())
            return detail_item_;
        return std::nullopt;
    }

    void rebuildDetail()
    {
        if (!detail_)
            return;
        for (QWidget* card : cards_) {
            card->hide();
            card->deleteLater();
        }
        cards_.clear();
        if (codeBanner_) {
            codeBanner_->hide();
            codeBanner_->deleteLater();
            codeBanner_ = nullptr;
        }
        const std::optional<VaultItem> item = shownDetail();
        detailTitle_.clear();
        if (!item) {
            layoutDetail();
            update();
            return;
        }
        detailTitle_ = item->title();
        detailMark_ = itemRow(*item);
        detailMark_.title = item->title();
        const std::optional<VaultItem> d = detailFor(*item);
        if (d) {
            const VaultItem full = *d;
            const QString secret = full.totp().value_or(QString());
            if (!secret.isEmpty()) {
                codeBanner_ = new QaCodeBanner(pick(context_, "Two-factor code available", "双重验证可用"), detail_);
                codeBanner_->show();
            }
            if (!full.urls().isEmpty()) {
                const QString label = full.urls().size() > 1 ? pick(context_, QStringLiteral("Website (%1)").arg(full.urls().size()),
                                                                   QStringLiteral("网址 (%1)").arg(full.urls().size()))
                                                           : pick(context_, "Website", "网址");
                addCard(label, full.urls().first(), pick(context_, "Website", "网址"), full.urls().first(), full.id());
            }
            if (full.username() && !full.username()->isEmpty())
                addCard(pick(context_, "Username", "用户名"), *full.username(), pick(context_, "Username", "用户名"), *full.username(),
                        full.id());
            if (full.password() && !full.password()->isEmpty()) {
                QaCardLook mono;
                mono.monospace = true;
                QaValueCard* card = addCard(pick(context_, "Password", "密码"), revealed_ ? *full.password() : maskOf(*full.password()),
                                            pick(context_, "Password", "密码"), *full.password(), full.id(), mono);
                card->setObjectName(QStringLiteral("qaPasswordCard"));
                auto* eye = new ZavixIconButton(revealed_ ? ZavixIcons::eyeOff : ZavixIcons::eye, [this] {
                    revealed_ = !revealed_;
                    rebuildDetail();
                }, revealed_ ? pick(context_, "Hide password", "隐藏密码") : pick(context_, "Show password", "显示密码"), 28);
                eye->setObjectName(QStringLiteral("qaReveal"));
                card->setTrailing(eye);
            }
            if (!secret.isEmpty() && code_) {
                QaCardLook look;
                look.monospace = true;
                look.valueSize = 18;
                look.letterSpacing = 2;
                look.ring = code_->period > 0 ? qreal(code_->secondsRemaining) / code_->period : 0.0;
                QaValueCard* card = addCard(pick(context_, "Two-factor code", "双重验证码"), groupedQaCode(code_->code),
                                            pick(context_, "Code", "验证码"), code_->code, full.id(), look);
                card->setObjectName(QStringLiteral("qaCodeCard"));
            }
            if (full.notes() && !full.notes()->isEmpty()) {
                // Wrapped in full: the pane scrolls for a long note.
                QaCardLook notes;
                notes.wrap = true;
                QaValueCard* card = addCard(pick(context_, "Notes", "备注"), *full.notes(), pick(context_, "Notes", "备注"), *full.notes(), full.id(),
                        notes);
                card->setObjectName(QStringLiteral("qaNotesCard"));
            }
        }
        layoutDetail();
        // Another item starts at the top of the pane.
        if (item->id() != detailScrolledFor_) {
            detailScrolledFor_ = item->id();
            detailScroll_->verticalScrollBar()->setValue(0);
        }
        detail_->update();
        update();
    }

    QaValueCard* addCard(const QString& label, const QString& shown, const QString& copyLabel, const QString& value,
                         const QString& id, QaCardLook look = {})
    {
        auto* card = new QaValueCard(label, shown, [this, copyLabel, value, id] {
            runAndForget(copyValueAndClose(value, copyLabel, id));
        }, detail_, look);
        card->show();
        cards_.push_back(card);
        return card;
    }

    // The pane's column at `width`; places its parts when `place` is set.
    // Returns the column's height.
    int layOutDetailColumn(int width, bool place)
    {
        const int inner = width - 40;
        int y = 16;
        if (codeBanner_) {
            if (place)
                codeBanner_->setGeometry(20, y, inner, codeBanner_->height());
            y += codeBanner_->height() + 10;
        }
        if (place)
            detailHeader_->setGeometry(20, y, inner, 44);
        y += 44 + 12;
        for (QaValueCard* card : cards_) {
            const int h = card->heightFor(inner);
            if (place)
                card->setGeometry(20, y, inner, h);
            y += h + 10;
        }
        return y + 6;
    }

    void layoutDetail()
    {
        if (!detail_ || !detailScroll_)
            return;
        if (!detailHeader_) {
            detailHeader_ = new QaDetailHeader(pick(context_, "Open and fill", "打开并填充"),
                                               [this] { runAndForget(openAndFill()); }, detail_);
        }
        detailHeader_->mark = detailMark_;
        detailHeader_->loading = detailLoading_ && !detail_item_;
        detailHeader_->setVisible(!detailTitle_.isEmpty());
        detailHeader_->update();
        // A column taller than the pane scrolls; the scroll bar then takes
        // its width from the column.
        const int paneW = detailScroll_->width();
        const int paneH = detailScroll_->height();
        int width = paneW;
        int height = layOutDetailColumn(width, false);
        if (height > paneH) {
            width = paneW - detailScroll_->verticalScrollBar()->sizeHint().width();
            height = layOutDetailColumn(width, false);
        }
        layOutDetailColumn(width, true);
        detail_->resize(width, std::max(height, paneH));
    }

    // Icon, title and the "Open and fill" button over the cards.
    class QaDetailHeader : public ThemedWidget {
    public:
        QaDetailHeader(const QString& fillLabel, std::function<void()> onFill, QWidget* parent) : ThemedWidget(parent)
        {
            setObjectName(QStringLiteral("qaDetailHeader"));
            ZavixButton::Options small;
            small.size = ZavixButtonSize::sm;
            fill_ = new ZavixButton(fillLabel, std::move(onFill), small, this);
            fill_->setObjectName(QStringLiteral("qaOpenAndFill"));
        }
        QaRow mark;
        bool loading = false;

    protected:
        void resizeEvent(QResizeEvent*) override
        {
            const QSize hint = fill_->sizeHint();
            fill_->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
        }
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            paintQaItemMark(p, QRectF(0, 4, 36, 36), mark, brightness());
            int right = fill_->geometry().left() - 12;
            if (loading) {
                // A quiet arc while the full item is on its way.
                p.setPen(QPen(scheme().textTertiary, 2, Qt::SolidLine, Qt::RoundCap));
                p.drawArc(QRectF(right - 16, (height() - 16) / 2.0, 16, 16), 90 * 16, 270 * 16);
                right -= 24;
            }
            p.setFont(ZavixTextStyles::heading().withWeight(600).font());
            p.setPen(scheme().text);
            p.drawText(QRect(48, 0, right - 48, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(mark.title, Qt::ElideRight, right - 48));
        }

    private:
        ZavixButton* fill_;
    };

    // ---- Actions.
    QCoro::Task<void> copyValueAndClose(QString value, QString label, std::optional<QString> id)
    {
        const std::shared_ptr<bool> alive = alive_;
        QPointer<QWidget> ctx = context_;
        rx::Container& container = container_;
        std::function<void()> close = close_;
        close();
        if (!ctx)
            co_return;
        QCoro::Task<void> copy = copySensitiveWithToast(ctx, container, label, value, id);
        co_await copy;
    }

    QCoro::Task<void> copyPasswordAndClose(VaultItem item)
    {
        const std::shared_ptr<bool> alive = alive_;
        std::optional<VaultItem> detail = detailFor(item);
        if (!detail) {
            QCoro::Task<std::optional<VaultItem>> fetch = container_.notifier(vaultServiceProvider).fetchDetail(item.id());
            detail = co_await fetch;
        }
        if (!*alive)
            co_return;
        const QString password = detail && detail->password() ? *detail->password() : item.password().value_or(QString());
        if (password.isEmpty()) {
            close_();
            co_return;
        }
        QCoro::Task<void> copy = copyValueAndClose(password, item.title(), item.id());
        co_await copy;
    }

    void toast(const QString& message)
    {
        ToastManager::show(context_ ? context_.data() : this, message);
    }

    void runCommand(int index)
    {
        if (index < 0 || index >= int(commands_.size()))
            return;
        const qa::QaCmd cmd = commands_[size_t(index)];
        if (!lastActive_) {
            toast(pick(context_, "Pick an item first, then type a command", "请先选择一个条目,再输入命令"));
            return;
        }
        runAndForget(runOn(cmd, *lastActive_));
    }

    QCoro::Task<void> runOn(qa::QaCmd cmd, VaultItem item)
    {
        const std::shared_ptr<bool> alive = alive_;
        VaultService& vault = container_.notifier(vaultServiceProvider);
        std::optional<VaultItem> detail = detailFor(item);
        if (!detail && (cmd == qa::QaCmd::copyUser || cmd == qa::QaCmd::copyUrl || cmd == qa::QaCmd::copyTotp)) {
            QCoro::Task<std::optional<VaultItem>> fetch = vault.fetchDetail(item.id());
            detail = co_await fetch;
            if (!*alive)
                co_return;
        }
        switch (cmd) {
        case qa::QaCmd::copyUser: {
            const QString value = detail && detail->username() ? *detail->username() : item.username().value_or(QString());
            if (value.isEmpty()) {
                toast(pick(context_, "This item has no username", "该条目没有用户名"));
                co_return;
            }
            QCoro::Task<void> copy = copyValueAndClose(value, pick(context_, "Username", "用户名"), item.id());
            co_await copy;
            co_return;
        }
        case qa::QaCmd::copyPass: {
            QCoro::Task<void> copy = copyPasswordAndClose(item);
            co_await copy;
            co_return;
        }
        case qa::QaCmd::copyTotp: {
            const QString secret = detail && detail->totp() ? *detail->totp() : item.totp().value_or(QString());
            const bool held = detailFor(item) && code_;
            QString code = held ? code_->code : QString();
            if (!(held && code_->secondsRemaining > 2) && !secret.isEmpty()) {
                try {
                    QCoro::Task<TotpResult> gen = container_.read(totpServiceProvider)->generate(secret);
                    const TotpResult fresh = co_await gen;
                    code = fresh.code;
                } catch (...) {
                    // Reported below as no code.
                }
                if (!*alive)
                    co_return;
            }
            if (code.isEmpty()) {
                toast(pick(context_, "This item has no code (TOTP)", "该条目没有验证码 (TOTP)"));
                co_return;
            }
            QCoro::Task<void> copy = copyValueAndClose(code, pick(context_, "Code", "验证码"), item.id());
            co_await copy;
            co_return;
        }
        case qa::QaCmd::copyUrl: {
            const QStringList urls = detail ? detail->urls() : item.urls();
            if (urls.isEmpty()) {
                toast(pick(context_, "This item has no website", "该条目没有网址"));
                co_return;
            }
            QCoro::Task<void> copy = copyValueAndClose(urls.first(), pick(context_, "Website", "网址"), item.id());
            co_await copy;
            co_return;
        }
        case qa::QaCmd::edit: {
            rx::Container& container = container_;
            const OpenMainApp open = container.read(qaOpenMainAppProvider);
            close_();
            if (open) {
                QCoro::Task<void> call = open(item.id());
                co_await call;
            } else {
                container.set(selectedItemIdProvider, std::optional<QString>(item.id()));
                container.set(editingItemIdProvider, std::optional<QString>(item.id()));
            }
            co_return;
        }
        case qa::QaCmd::favorite: {
            vault.toggleFavorite(item.id());
            toast(item.favorite() ? pick(context_, "Removed from favorites", "已取消收藏") : pick(context_, "Favorited", "已收藏"));
            close_();
            co_return;
        }
        case qa::QaCmd::remove: {
            ConfirmDialog::Options options;
            options.dangerConfirm = true;
            QCoro::Task<ConfirmDialog::Result> ask = ConfirmDialog::show(
                this, pick(context_, "Move to Trash", "移到回收站"),
                pick(context_,
                     QStringLiteral("\"%1\" will be moved to Trash. You can restore it under Settings → Trash "
                                    "(auto-deleted after 30 days). Continue?")
                         .arg(item.title()),
                     QStringLiteral("「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?").arg(item.title())),
                pick(context_, "Move to Trash", "移到回收站"), options);
            const ConfirmDialog::Result answer = co_await ask;
            if (!*alive || answer != ConfirmDialog::Result(true))
                co_return;
            vault.deleteItem(item.id());
            toast(pick(context_, "Moved to Trash", "已移到回收站"));
            close_();
            co_return;
        }
        case qa::QaCmd::share: {
            // Shared over the open panel and closed after: closing first would
            // hide the panel window, and the sharing dialog with it.
            QPointer<QWidget> ctx = context_;
            rx::Container& container = container_;
            if (ctx) {
                QCoro::Task<void> share = ShareItemDialog::show(ctx, container, item.id(), item.title());
                co_await share;
            }
            if (*alive)
                close_();
            co_return;
        }
        }
    }

    // Queues the item for the extension and opens its site, but only for an
    // address that will open: nothing waits in the queue for a page that
    // never loads.
    QCoro::Task<void> openAndFill()
    {
        const std::optional<VaultItem> item = shownDetail();
        if (!item)
            co_return;
        const std::optional<VaultItem> detail = detailFor(*item);
        if (!detail)
            co_return;
        const std::shared_ptr<bool> alive = alive_;
        QPointer<QWidget> ctx = context_;
        if (detail->urls().isEmpty()) {
            toast(pick(context_, "This item has no website to open", "该条目没有网址,无法打开"));
            co_return;
        }
        const QString stored = detail->urls().first();
        QString address;
        const QUrl target = externalLinkTarget(stored, LinkScope::web, &address);
        if (!target.isValid()) {
            showFailureToast(ctx, pick(ctx, QStringLiteral("Invalid website address: %1").arg(stored),
                                       QStringLiteral("网址格式无效:%1").arg(stored)));
            co_return;
        }
        std::exception_ptr failure;
        try {
            // The queue is keyed by the origin of the page that opens.
            QCoro::Task<std::optional<QString>> queued =
                container_.read(autofillBridgeServiceProvider)->enqueueAutofill(detail->id(), address);
            co_await queued;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive || !ctx)
            co_return;
        if (failure) {
            showFailureToast(ctx, friendlyError(failure, QStringLiteral("autofill")));
            co_return;
        }
        bool opened = false;
        try {
            opened = launchExternalUrl(ctx, target);
        } catch (...) {
            showFailureToast(ctx, friendlyError(std::current_exception(), QStringLiteral("open url")));
            co_return;
        }
        if (!opened) {
            showFailureToast(ctx, pick(ctx, "Could not open your default browser", "无法打开默认浏览器"));
            co_return;
        }
        close_();
    }

    // A fresh password on the clipboard; the panel stays for the next step.
    QCoro::Task<void> generateAndCopy()
    {
        const std::shared_ptr<bool> alive = alive_;
        QPointer<QWidget> ctx = context_;
        rx::Container& container = container_;
        std::optional<GeneratedPassword> generated;
        std::exception_ptr failure;
        try {
            QCoro::Task<GeneratedPassword> gen = container.read(passwordGeneratorServiceProvider)->generate();
            generated = co_await gen;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive || !ctx)
            co_return;
        if (failure) {
            showFailureToast(ctx, friendlyError(failure, QStringLiteral("generate")));
            co_return;
        }
        QCoro::Task<void> copy =
            copySensitiveWithToast(ctx, container, pick(ctx, "Generated password", "生成的密码"), generated->password);
        generated->password.fill(QChar(0));
        co_await copy;
    }

    QString pinTooltip() const
    {
        return pinned_ ? pick(context_, "Unpin", "取消固定") : pick(context_, "Keep on screen", "固定到屏幕上");
    }

    void togglePin()
    {
        pinned_ = !pinned_;
        if (pin_) {
            pin_->setActive(pinned_);
            pin_->setTooltipText(pinTooltip());
        }
        if (const SetPinned setPinned = container_.read(qaSetPinnedProvider))
            setPinned(pinned_);
    }

    void openMainWindow()
    {
        const OpenMainApp open = container_.read(qaOpenMainAppProvider);
        close_();
        if (open)
            runAndForget(open(std::nullopt));
    }

    rx::Container& container_;
    QPointer<QWidget> context_;
    std::function<void()> close_;
    std::function<void()> relayout_;
    std::vector<rx::Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool built_ = false;
    bool unlocked_ = false;
    bool unlocking_ = false;
    QString error_;

    ZavixSearchBar* search_ = nullptr;
    ZavixIconButton* openMain_ = nullptr;
    ZavixIconButton* generate_ = nullptr;
    ZavixIconButton* pin_ = nullptr;
    QaCodeBanner* codeBanner_ = nullptr;
    QaRow detailMark_;
    bool pinned_ = false;
    bool revealed_ = false;
    bool detailLoading_ = false;
    std::optional<TotpResult> code_;
    platform::TimerHandle detailTimer_;
    platform::TimerHandle codeTimer_;
    QHash<QString, QImage> siteIcons_;
    QSet<QString> askedIcons_;
    ZavixInput* password_ = nullptr;
    QaLockedAction* unlockButton_ = nullptr;
    QaLockedAction* touchId_ = nullptr;
    std::optional<BiometricCapability> capability_;
    std::unique_ptr<rx::WatchScope> bannerScope_;
    QaExtensionBanner* banner_ = nullptr;
    QaRowList* list_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    QWidget* detail_ = nullptr;
    QaDetailHeader* detailHeader_ = nullptr;
    std::vector<QaValueCard*> cards_;
    QString detailTitle_;
    QString detailScrolledFor_;

    std::vector<VaultItem> shown_;
    int suggestions_ = 0;
    int active_ = 0;
    int commandIndex_ = 0;
    std::vector<qa::QaCmd> commands_;
    std::optional<VaultItem> lastActive_;
    QString requestedId_;
    std::optional<VaultItem> detail_item_;
};

namespace {

class QuickAccessLayer : public OverlayLayer {
public:
    QuickAccessLayer(QWidget* context, rx::Container& container, async::Completer<void> done)
        : OverlayLayer(context, inOpaqueWindow(context) ? QColor(Qt::transparent) : dialogBarrier(brightnessOf(context)),
                       true, kDialogMetrics.motion),
          opaque_(inOpaqueWindow(context)), done_(done)
    {
        setObjectName(QStringLiteral("pelmoraQuickAccessLayer"));
        QPointer<QuickAccessLayer> self(this);
        card_ = new QuickAccessCard(
            container, context, [self] { if (self) self->close(); },
            [self] { if (self) self->updateGeometryNow(); });
        setContent(card_);
        connect(this, &OverlayLayer::dismissed, this, [this] { close(); });
        connect(this, &OverlayLayer::closed, this, [done] { done.complete(); });
    }
    ~QuickAccessLayer() override
    {
        async::Completer<void> done = done_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
    }
    void updateGeometryNow()
    {
        relayout();
        shapeWindow();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        OverlayLayer::resizeEvent(event);
        shapeWindow();
    }
    void showEvent(QShowEvent* event) override
    {
        OverlayLayer::showEvent(event);
        shapeWindow();
    }
    void paintEvent(QPaintEvent* event) override
    {
        // Nothing shows through an opaque window: the card's own colour
        // fills it out to its shape's edge.
        if (opaque_) {
            QPainter p(this);
            p.fillRect(rect(), scheme().surfaceRaised);
        }
        OverlayLayer::paintEvent(event);
    }

    QRect contentGeometry() const override
    {
        const QSize want = card_ ? card_->preferred() : QSize(kOpenWidth, kOpenHeight);
        const int w = std::min(want.width(), width());
        const int h = std::min(want.height(), height());
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        if (opaque_)
            return;
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kQuickAccessDialogRadius, s, &shadows_);
    }

private:
    // In an opaque window only the card is the window: the rest of it,
    // barrier and shadow, would be drawn black.
    void shapeWindow()
    {
        if (!opaque_ || !isVisible())
            return;
        QPainterPath card;
        card.addRoundedRect(QRectF(contentGeometry().translated(mapTo(window(), QPoint(0, 0)))),
                            kQuickAccessDialogRadius, kQuickAccessDialogRadius);
        window()->setMask(QRegion(card.toFillPolygon().toPolygon()));
    }

    bool opaque_ = false;
    async::Completer<void> done_;
    ShadowCache shadows_;
    QuickAccessCard* card_ = nullptr;
};

QuickAccessLayer* openLayer(QWidget* context)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        return nullptr;
    for (QWidget* layer : host->layers()) {
        auto* qa = dynamic_cast<QuickAccessLayer*>(layer);
        if (qa && !qa->isClosing())
            return qa;
    }
    return nullptr;
}

} // namespace

QCoro::Task<void> QuickAccessDialog::show(QWidget* context, rx::Container& container)
{
    async::Completer<void> done;
    auto* layer = new QuickAccessLayer(context, container, done);
    layer->open();
    co_await done;
}

bool QuickAccessDialog::close(QWidget* context)
{
    QuickAccessLayer* layer = openLayer(context);
    if (!layer)
        return false;
    layer->close();
    return true;
}

bool QuickAccessDialog::isOpen(QWidget* context)
{
    return openLayer(context) != nullptr;
}

} // namespace pelmora::ui
