#pragma once

#include "design_system/theme/themed_widget.h"

namespace pelmora::ui {

// The right pane with no item selected and no editor open: the brand mark and
// a short hint, centred and at most 420 wide.
class NoSelectionPane : public ThemedWidget {
    Q_OBJECT
public:
    explicit NoSelectionPane(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelmora::ui
