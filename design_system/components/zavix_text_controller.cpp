#include "design_system/components/zavix_text_controller.h"

namespace pelmora {

ZavixTextController::ZavixTextController(QString text, QObject* parent) : QObject(parent), text_(std::move(text)) {}

void ZavixTextController::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    emit textChanged(text_);
}

} // namespace pelmora
