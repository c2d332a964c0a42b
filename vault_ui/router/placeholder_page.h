#pragma once

#include "design_system/theme/themed_widget.h"

namespace pelmora::ui {

// A page that shows one line of plain text on the theme's background: the
// stand-in of a screen not built yet, and the page of a location that matches
// no route.
class PlaceholderPage : public ThemedWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& text, QWidget* parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace pelmora::ui
