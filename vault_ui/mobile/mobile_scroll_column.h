#pragma once

#include "design_system/theme/themed_widget.h"

class QScrollArea;
class QVBoxLayout;

namespace pelmora::ui {

// The scrolling column every phone tab lays its content in.
class MobileScrollColumn : public ThemedWidget {
    Q_OBJECT
public:
    explicit MobileScrollColumn(QWidget* parent = nullptr);
    QScrollArea* scroll() const { return scroll_; }
    QVBoxLayout* column() const { return column_; }
    QWidget* content() const { return content_; }
    // Makes the content widget the page fills once and then updates in
    // place; its column is returned.
    QVBoxLayout* setUp(int bottomClearance);

private:
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// Puts `next` where `slot` stands in its parent's layout, deletes the old
// widget and points `slot` at the new one. For a piece that takes no focus
// and has nothing to set, made anew only when what it shows changed.
void replaceInLayout(QWidget*& slot, QWidget* next);

} // namespace pelmora::ui
