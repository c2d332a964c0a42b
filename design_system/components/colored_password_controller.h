#pragma once

#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/color_scheme.h"

#include <QTextLayout>

namespace pelmora {

// A text controller that colours a password while it is shown in the clear:
// digits in accent, ASCII letters in text, everything else in danger.
class ColoredPasswordController : public ZavixTextController {
    Q_OBJECT
public:
    explicit ColoredPasswordController(QString text = {}, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    // A different value redraws the field; the same value does nothing.
    void setEnabled(bool enabled);

    // The per-character colours of the text; empty when off or empty, so
    // the editor draws its plain style.
    QList<QTextLayout::FormatRange> colorRanges(const ZavixColorScheme& scheme) const;

private:
    bool enabled_ = true;
};

// Colour ranges for a text, one per user-perceived character.
QList<QTextLayout::FormatRange> passwordColorRanges(const QString& text, const ZavixColorScheme& scheme);
QColor passwordCharColor(QChar firstCodeUnit, const ZavixColorScheme& scheme);

} // namespace pelmora
