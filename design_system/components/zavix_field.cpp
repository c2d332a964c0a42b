/*
 * Stacks a label, the wrapped control and, when given, a description in one column, and passes the
 * label's text on as the control's accessible name.
 */
#include "design_system/components/zavix_field.h"

#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"

#include <QVBoxLayout>

namespace pelmora {

ZavixField::ZavixField(QString label, QWidget* child, std::optional<QString> description, QWidget* parent)
    : QWidget(parent), child_(child)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    label_ = new ZavixLabel(std::move(label), ZavixTextStyle{12, 500, 0, 0}, ZavixColorRole::textSecondary, this);
    col->addWidget(label_);
    col->addSpacing(6);
    // The layout reparents the child to this field, so Qt deletes it together with the field. It
    // must not be null: its accessible name is read next.
    col->addWidget(child_);
    // The label names the control for assistive tools.
    if (auto* input = qobject_cast<ZavixInput*>(child_))
        input->editor()->setAccessibleName(label_->text());
    else if (child_->accessibleName().isEmpty())
        child_->setAccessibleName(label_->text());
    if (description) {
        col->addSpacing(6);
        description_ = new ZavixLabel(*description, ZavixTextStyle{12, 400, 0, 1.45}, ZavixColorRole::textSecondary, this);
        col->addWidget(description_);
    }
}

} // namespace pelmora
