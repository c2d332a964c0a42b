#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QString>

class QScrollArea;
class QVBoxLayout;

namespace pelmora::ui {

struct SettingsSubPageOptions {
    int maxWidth = 720;
    int spacing = 12;     // between the column's children
    QString scrollName;   // the scroll area's object name, for tests
};

// The frame every settings page stands in: an optional sub-page bar on top,
// then a vertically scrolling body whose column is centred and capped in
// width. Its scroll bar is the theme's slim one, not the stock one. It paints
// nothing: the page under it keeps its background.
class SettingsSubPage : public ThemedWidget {
    Q_OBJECT
public:
    explicit SettingsSubPage(SettingsSubPageOptions options, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    QVBoxLayout* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Puts the sub-page bar with this title on top (once, when the page knows
    // its language); back pops the router when it can.
    void addBar(const QString& title, rx::Container& container);

private:
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    bool barAdded_ = false;
};

} // namespace pelmora::ui
