#pragma once

#include <QProxyStyle>

namespace pelmora {

class Theme;

// Fusion with the theme's colours for the stock widgets embedded in
// components: slim rounded scroll bars and frameless line edits.
class ZavixStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit ZavixStyle(const Theme* theme);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    const Theme* theme_;
};

} // namespace pelmora
