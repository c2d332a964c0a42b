#pragma once

#include "design_system/theme/themed_widget.h"

namespace pelmora {

class TextView;

// A password drawn character by character: digits in accent, ASCII letters
// in text, everything else in danger, in the monospace style.
class ColoredPasswordText : public ThemedWidget {
    Q_OBJECT
public:
    enum class Overflow { clip, ellipsis };

    ColoredPasswordText(QString value, qreal fontSize, int fontWeight, qreal letterSpacing, int maxLines = 0,
                        bool softWrap = true, Overflow overflow = Overflow::clip, QWidget* parent = nullptr);

    const QString& value() const { return value_; }
    void setValue(const QString& value);
    void setAlignment(Qt::Alignment alignment);

    // The laid-out text with its colours, for painting inside other components.
    TextView view() const;
    static TextView makeView(const QString& value, qreal fontSize, int fontWeight, qreal letterSpacing, int maxLines,
                             bool softWrap, Overflow overflow, const ZavixColorScheme& scheme);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString value_;
    qreal fontSize_;
    int fontWeight_;
    qreal letterSpacing_;
    int maxLines_;
    bool softWrap_;
    Overflow overflow_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

} // namespace pelmora
