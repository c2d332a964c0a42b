#pragma once

#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"

class QLabel;

namespace pelmora::ui {

// Plain text a person can select with the mouse or the keyboard and copy
// (an address, a port, a code), in a text style and a colour role that
// follow the theme.
class SelectableText : public ThemedWidget {
public:
    SelectableText(const QString& text, QFont font, ZavixColorRole role, bool wrap, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void themeChanged() override;

private:
    QLabel* label_;
    ZavixColorRole role_;
};

} // namespace pelmora::ui
