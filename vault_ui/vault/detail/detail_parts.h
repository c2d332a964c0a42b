#pragma once

#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/radius_tokens.h"

namespace pelmora {
class ZavixLabel;
}

namespace pelmora::ui {

// The hairline between two rows of a card.
class DetailHairline : public ThemedWidget {
    Q_OBJECT
public:
    explicit DetailHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded box: the surface colour with a border, or the fill colour.
class DetailCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit DetailCard(qreal radius = kRadiusLg, bool filled = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    bool filled_;
};

// A section caption in small capitals, tertiary colour, 4 in from the left.
QWidget* makeDetailCaption(const QString& text, QWidget* parent);

} // namespace pelmora::ui
