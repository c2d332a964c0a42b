/*
 * Builds the small themed pieces that settings screens are assembled from: a numbered step, a
 * copyable code box and a tinted note. Content is passed in at construction, and the painted
 * shapes read their colours from scheme() each time they paint, so a repaint is enough to pick up
 * another theme. The code box is the exception: its text sits in a plain QLabel, whose colour
 * themeChanged has to push in through the palette. Its copy button goes through copySettingsText,
 * which hands the code to the clipboard and then raises the toast.
 */
#include "vault_ui/common/settings_blocks.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

void copySettingsText(QWidget* context, const QString& text, const QString& toast)
{
    // The Clipboard mode leaves the separate mouse selection of X11 untouched.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
    ToastManager::show(context, toast);
}

SettingsStepDot::SettingsStepDot(int number, SettingsStepLook look, QWidget* parent)
    : ThemedWidget(parent), number_(number), look_(look)
{
    // The size is fixed and square because paintEvent fills the whole rect with an ellipse; any
    // other shape would give an oval.
    const int side = look == SettingsStepLook::filled ? 20 : 22;
    setFixedSize(side, side);
}

void SettingsStepDot::paintEvent(QPaintEvent*)
{
    const bool filled = look_ == SettingsStepLook::filled;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(filled ? scheme().accent : scheme().accentSoft);
    p.drawEllipse(QRectF(rect()));
    // The pen was off so the circle has no outline; drawText draws with the pen, so it must be set
    // again before the number.
    p.setPen(filled ? scheme().onAccent : scheme().accent);
    p.setFont(ZavixTextStyles::small().withWeight(700).font());
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
}

QWidget* makeSettingsStep(int number, const QString& text, SettingsStepLook look, QWidget* parent)
{
    const bool filled = look == SettingsStepLook::filled;
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    // Filled steps bring their own gap above them. Soft ones bring none, so space between them has
    // to come from the layout they are placed in.
    row->setContentsMargins(kSpace0, filled ? kSpace4 : kSpace0, kSpace0, kSpace0);
    row->setSpacing(filled ? kSpace8 : kSpace10);
    row->addWidget(new SettingsStepDot(number, look, w), 0, Qt::AlignTop);
    row->addWidget(filled ? new ZavixLabel(text, ZavixTextStyles::body().withWeight(500), ZavixColorRole::text, w)
                          : new ZavixLabel(text, ZavixTextStyles::body(), ZavixColorRole::textSecondary, w),
                   1);
    return w;
}

// An empty caption selects the compact form, both for the radius here and for the layout below.
// The code label and the copy action are made before that branch because both forms use them.
SettingsCodeBox::SettingsCodeBox(const QString& code, const SettingsCodeBoxOptions& options, QWidget* parent)
    : ThemedWidget(parent), radius_(options.caption.isEmpty() ? kRadiusSm : kRadiusMd)
{
    setObjectName(options.objectName);
    text_ = new QLabel(code, this);
    text_->setObjectName(options.textName);
    // Without this, QLabel guesses the format, and code holding tags could be rendered as rich
    // text and differ from what the button copies.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(ZavixTextStyles::monospace().font());
    // The button's action outlives nothing: it holds a guard, not the box.
    QPointer<SettingsCodeBox> self(this);
    // A copy, since options is only a reference and may be gone when the button is pressed. The
    // lambda holds the code by value for the same reason.
    const QString toast = options.copiedToast;
    const auto copy = [self, code, toast] {
        if (self)
            copySettingsText(self, code, toast);
    };
    if (options.caption.isEmpty()) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kSpace10, kSpace8, kSpace6, kSpace8);
        // Only this form wraps. Under a caption the code keeps just its own line breaks.
        text_->setWordWrap(true);
        row->addWidget(text_, 1);
        auto* button = new ZavixIconButton(ZavixIcons::copy, copy, pick(this, u"Copy", u"复制"), 26, false, this);
        button->setObjectName(options.copyName);
        row->addWidget(button, 0, Qt::AlignTop);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kSpace14, kSpace10, kSpace10, kSpace14);
        column->setSpacing(kSpace8);
        auto* head = new QHBoxLayout;
        head->addWidget(new ZavixLabel(options.caption, ZavixTextStyles::small().withWeight(600),
                                       ZavixColorRole::textTertiary, this),
                        0, Qt::AlignVCenter);
        // Pushes the copy button to the right edge, away from the caption.
        head->addStretch(1);
        ZavixButtonOptions o;
        o.variant = ZavixButtonVariant::secondary;
        o.size = ZavixButtonSize::sm;
        o.leadingIcon = ZavixIcons::copy;
        auto* button = new ZavixButton(pick(this, u"Copy", u"复制"), copy, o, this);
        button->setObjectName(options.copyName);
        head->addWidget(button);
        column->addLayout(head);
        column->addWidget(text_);
    }
    // Gives the label its first colour, so it has to run after text_ is created. The qualified
    // name makes plain that no override of a subclass is reached from a constructor.
    SettingsCodeBox::themeChanged();
}

// WindowText is the role QLabel draws its text with. The update() is for the box itself, whose
// fill and border are read in paintEvent.
void SettingsCodeBox::themeChanged()
{
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, scheme().text);
    text_->setPalette(pal);
    update();
}

void SettingsCodeBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(p, QRectF(rect()), radius_, scheme().fill, scheme().border);
}

SettingsNoteBox::SettingsNoteBox(const QString& text, bool roomy, QWidget* parent)
    : ThemedWidget(parent), radius_(roomy ? kRadiusMd : kRadiusSm)
{
    auto* column = new QVBoxLayout(this);
    if (roomy)
        column->setContentsMargins(kCardRowInsets);
    else
        column->setContentsMargins(kNoticeInsets);
    column->addWidget(new ZavixLabel(text, ZavixTextStyles::small(), ZavixColorRole::accent, this));
}

// The total includes the layout's margins, so w is the width of the whole box, not of the text. It
// relies on the layout the constructor installs.
int SettingsNoteBox::heightForWidth(int w) const
{
    return layout()->totalHeightForWidth(w);
}

void SettingsNoteBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scheme().accentSoft);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

} // namespace pelmora::ui
