#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/tones.h"

#include <optional>

namespace pelmora {

// An inline notice: icon, optional title and body in one of five tones.
class HintCard : public ThemedWidget {
    Q_OBJECT
public:
    HintCard(ZavixIcons icon, HintTone tone, std::optional<QString> title, QString body, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixIcons icon_;
    HintTone tone_;
    std::optional<QString> title_;
    QString body_;
};

} // namespace pelmora
