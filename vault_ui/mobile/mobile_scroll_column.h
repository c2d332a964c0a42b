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
    // A fresh content widget (the old one goes); its column is returned.
    QVBoxLayout* reset(int bottomClearance);

private:
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

} // namespace pelmora::ui
