/*
 * Shows selectable plain text in a QLabel that fills the widget, and recolours it through the
 * label's palette when the theme changes.
 */
#include "vault_ui/common/selectable_text.h"

#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pelmora::ui {

SelectableText::SelectableText(const QString& text, QFont font, ZavixColorRole role, bool wrap, QWidget* parent)
    : ThemedWidget(parent), role_(role)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kNoMargins);
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label_->setFont(font);
    label_->setWordWrap(wrap);
    label_->setAccessibleName(text);
    row->addWidget(label_, 1);
    // Sets the first colours; it needs label_, so it comes after the label is made.
    themeChanged();
}

int SelectableText::heightForWidth(int width) const
{
    // hasHeightForWidth() is true even without wrapping, so unwrapped text answers with its hinted
    // height for every width.
    return label_->wordWrap() ? label_->heightForWidth(width) : label_->sizeHint().height();
}

void SelectableText::themeChanged()
{
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, scheme().role(role_));
    pal.setColor(QPalette::Highlight, withOpacity(scheme().accent, 0.25));
    // Selected text keeps its role colour, as the highlight behind it is just a faint accent.
    pal.setColor(QPalette::HighlightedText, scheme().role(role_));
    label_->setPalette(pal);
}

} // namespace pelmora::ui
