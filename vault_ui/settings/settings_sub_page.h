#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QString>

#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace pelmora::ui {

struct SettingsSubPageOptions {
    int maxWidth = 720;
    int spacing = 12;     // between the column's children
    QString scrollName;   // the scroll area's object name, for tests
};

// What every settings page is: the theme's background, an optional sub-page
// bar on top, then a vertically scrolling body whose column is centred and
// capped in width (its scroll bar the theme's slim one). The body is built
// once the page stands in its window, whose language the texts follow, and
// again whenever something it watched through scope() changes.
class SettingsSubPage : public ThemedWidget {
    Q_OBJECT
public:
    SettingsSubPage(rx::Container& container, SettingsSubPageOptions options, QWidget* parent = nullptr);
    ~SettingsSubPage() override;

    QWidget* content() const { return content_; }
    QVBoxLayout* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    // The sub-page bar's title, read at first show; none for a page without
    // the bar. Back in the bar pops the router when it can.
    virtual QString barTitle() const { return QString(); }
    // Builds the body, or updates it; watches go through scope().
    virtual void rebuild() = 0;

    bool built() const { return built_; }
    rx::WatchScope& scope() { return *scope_; }
    // Rebuilds now once the page has been shown; before that the first show builds.
    void refresh();
    // Ends the watches: a page calls it first in its destructor, so no change
    // reaches rebuild() while its members go.
    void stopWatching();
    // A widget above the scrolling body (a page's own header).
    void addAboveBody(QWidget* widget);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    QVBoxLayout* outer_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    bool built_ = false;
};

} // namespace pelmora::ui
