/*
 * Keeps a text, announces real changes and wipes what it drops.
 */
#include "design_system/components/zavix_text_controller.h"

#include "platform/memory/wipe_text.h"

#include <utility>

namespace pelmora {

ZavixTextController::ZavixTextController(QString text, QObject* parent) : QObject(parent), text_(std::move(text)) {}

void ZavixTextController::setText(const QString& text)
{
    if (text == text_)
        return;
    // The old text is wiped only after listeners have run, with the new one already in place.
    QString old = std::exchange(text_, text);
    emit textChanged(text_);
    wipeString(old);
}

ZavixTextController::~ZavixTextController()
{
    wipeString(text_);
}

} // namespace pelmora
