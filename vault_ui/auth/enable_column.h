#pragma once

// The column both enablement pages share.

#include "design_system/icons/zavix_icons.h"

#include <QString>
#include <QStringList>

class QHBoxLayout;
class QWidget;

namespace pelmora::ui {

struct EnableTexts {
    QString title, body;
    QStringList checks;
};

// Disc, title, body, the card of check rows, and the row the page puts its
// two buttons in.
QWidget* buildEnableColumn(ZavixIcons icon, const EnableTexts& texts, QHBoxLayout*& buttons);

} // namespace pelmora::ui
