/*
 * Builds the widget column of an enablement page, from the icon and texts down to an empty button
 * row. Two small painted widgets, the disc and the card, read their colours from the theme scheme
 * on each paint, so a repaint after a theme change picks up the new ones. buildEnableColumn
 * returns the column without a parent and hands back the button row through its reference
 * parameter; the caller has to place the column in a widget tree and fill the row.
 */
#include "vault_ui/auth/enable_column.h"

#include "vault_ui/auth/auth_common.h"

#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The 96 × 96 soft-accent disc holding the page's glyph.
class IconDisc : public ThemedWidget {
public:
    IconDisc(ZavixIcons icon, QWidget* parent) : ThemedWidget(parent), icon_(icon) { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a pen the fill has no outline, which would otherwise straddle the widget's edge
        // and be cut off.
        p.setPen(Qt::NoPen);
        p.setBrush(scheme().accentSoft);
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, QRectF(rect()), icon_, 48, scheme().accent);
    }

private:
    ZavixIcons icon_;
};

// The card around the check rows: surface, hairline border, radius 12.
class CheckCard : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusLg, scheme().surface, scheme().border);
    }
};

} // namespace

QWidget* buildEnableColumn(ZavixIcons icon, const EnableTexts& texts, QHBoxLayout*& buttons)
{
    // Off the spacing scale: the gap between the column's blocks, and a check
    // row's room above and below its text.
    constexpr int kBlockGap = 22;
    // Applied above and below each text, so neighbouring rows keep 5 + 5 = 10 px between them,
    // plus the layout's own spacing.
    constexpr int kCheckRowPadY = 5;
    auto* column = new QWidget;
    column->setMaximumWidth(440);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    rows->addWidget(new IconDisc(icon, column), 0, Qt::AlignHCenter);
    rows->addSpacing(kBlockGap);
    rows->addWidget(
        authLabel(texts.title, ZavixTextStyles::subdisplay(), ZavixColorRole::text, column, Qt::AlignHCenter));
    rows->addSpacing(kSpace8);
    rows->addWidget(authLabel(texts.body, authStyle(ZavixTextSize::body, 400, 0, 1.6), ZavixColorRole::textSecondary, column,
                              Qt::AlignHCenter));
    rows->addSpacing(kBlockGap);

    auto* card = new CheckCard(column);
    auto* cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(evenInsets(kSpace16));
    cardRows->setSpacing(kSpace0);
    // An empty list adds no rows, but the card is still added, with its margins alone.
    for (const QString& text : texts.checks) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(kSpace0, kCheckRowPadY, kSpace0, kCheckRowPadY);
        row->setSpacing(kSpace10);
        // The glyph sits on the first line of a text that may wrap.
        auto* glyphBox = new QVBoxLayout;
        glyphBox->setContentsMargins(kSpace0, kSpace2, kSpace0, kSpace0);
        glyphBox->addWidget(new ZavixIcon(ZavixIcons::check, 14, ZavixColorRole::success, card));
        // The stretch takes up the extra height of a wrapped text, which keeps the glyph at the
        // top.
        glyphBox->addStretch(1);
        row->addLayout(glyphBox);
        row->addWidget(authLabel(text, authStyle(ZavixTextSize::body, 400), ZavixColorRole::textSecondary, card), 1);
        cardRows->addLayout(row);
    }
    rows->addWidget(card);
    rows->addSpacing(kBlockGap);

    // Overwrites whatever pointer the caller passed in. Adding the row to the column's layout
    // below makes that layout its owner, so the caller must not delete it.
    buttons = new QHBoxLayout;
    buttons->setContentsMargins(kNoMargins);
    buttons->setSpacing(kSpace12);
    rows->addLayout(buttons);
    return column;
}

} // namespace pelmora::ui
