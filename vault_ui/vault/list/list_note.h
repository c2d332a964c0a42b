#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/theme/themed_widget.h"

class QVBoxLayout;

namespace pelmora::ui {

// A tinted box over the list that says something about what it lists: an
// icon in the note's colour, then the note's own column of texts and actions.
class ListNote : public ThemedWidget {
    Q_OBJECT
public:
    // `tone` colours the icon; `fill` is the box's soft tint of it.
    ListNote(ZavixIcons icon, ZavixColorRole tone, ZavixColorRole fill, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    QVBoxLayout* column() const { return column_; }
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixColorRole fill_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace pelmora::ui
