#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"

#include <array>
#include <optional>

namespace pelmora {

// Plain text in a shared style and a colour role of the scheme; wraps unless
// limited to lines. Text from data is never read as rich text.
class ZavixLabel : public ThemedWidget {
    Q_OBJECT
public:
    ZavixLabel(QString text, ZavixTextStyle style, ZavixColorRole role = ZavixColorRole::text,
               QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const ZavixTextStyle& textStyle() const { return style_; }
    void setText(const QString& text);
    void setRole(ZavixColorRole role);
    void setColor(std::optional<QColor> color);
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    QColor effectiveColor() const;
    // The first line's baseline below the top, laid out at the given width
    // (the label's own when none).
    qreal firstBaseline(int width = -1) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ZavixTextStyle style_;
    ZavixColorRole role_;
    std::optional<QColor> color_;
    int maxLines_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft;

    // Layouts ask for the same measures many times per pass (a long list of
    // rows shapes its text over and over): the text's own width and the last
    // few heights are kept until the text or the line limit changes.
    void forgetMeasures();
    struct HeightAtWidth {
        int width = -1;
        int height = 0;
    };
    mutable std::optional<qreal> naturalWidth_;
    mutable std::array<HeightAtWidth, 4> heights_{};
    mutable size_t nextHeight_ = 0;
};

} // namespace pelmora
