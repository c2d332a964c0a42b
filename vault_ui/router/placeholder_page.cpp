/*
 * Builds a themed page whose one label is held in the middle by a stretch above and below it, over
 * a background it paints itself.
 */
#include "vault_ui/router/placeholder_page.h"

#include "design_system/components/zavix_label.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pelmora::ui {

PlaceholderPage::PlaceholderPage(const QString& text, QWidget* parent) : ThemedWidget(parent), text_(text)
{
    auto* label = new ZavixLabel(text, ZavixTextStyles::body(), ZavixColorRole::textSecondary, this);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
}

QString PlaceholderPage::text() const
{
    return text_;
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    // The colour is read from the scheme at each paint, so none is stored here.
    QPainter(this).fillRect(rect(), scheme().background);
}

} // namespace pelmora::ui
