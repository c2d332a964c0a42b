#pragma once

#include "vault_ui/shell/sidebar_rows.h"

#include "app_core/models/vault_item_list.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace pelmora::ui {

class AppRouter;

// The painted, clickable rows of the sidebar (no widget per row). It is one
// stop of the Tab chain: the arrows move a ring over its rows, Enter or Space
// opens the ringed row, and assistive tools see each row as a child.
class SidebarNavList : public ThemedWidget {
    Q_OBJECT
public:
    explicit SidebarNavList(QWidget* parent = nullptr);

    void setRows(std::vector<SidebarRow> rows);
    const std::vector<SidebarRow>& rows() const { return rows_; }
    // The row's box, for tests and accessibility.
    QRect rowRect(int index) const;
    // The row the keyboard is on (-1 before the list had the focus).
    int currentRow() const { return current_; }
    // What assistive tools read for a row: its label and count.
    QString rowAccessibleName(int index) const;

    QSize sizeHint() const override;

signals:
    void rowActivated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int rowAt(const QPoint& pos) const;
    void layoutRows();
    // Puts the keyboard on `index`, scrolls it into view and tells assistive tools.
    void setCurrent(int index);
    // The nearest row that is not a caption, from `from` in the direction `step`.
    int nextRow(int from, int step) const;

    std::vector<SidebarRow> rows_;
    std::vector<QRect> rects_;
    int hovered_ = -1;
    int current_ = -1;
    int contentHeight_ = 0;
};

// The left column of the shell on tablet and desktop widths: the slices of
// the vault, the tool pages, the findings and categories, settings and lock.
class DesktopSidebar : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 188;

    explicit DesktopSidebar(rx::Container& container, QWidget* parent = nullptr);
    ~DesktopSidebar() override;

    const std::vector<SidebarRow>& rows() const;
    SidebarNavList* navList() const { return nav_; }
    // The band at the top that holds the vault switcher.
    QWidget* header() const { return header_; }
    // Runs the row's action (what a click does).
    void activateRow(int index);
    void openSettings();
    void lock();
    // How often the counters were read from the service (once per list).
    int countPasses() const { return countPasses_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QString currentLocation() const;
    void go(const QString& location);

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    std::weak_ptr<AppRouter> router_;
    QWidget* header_ = nullptr;
    SidebarNavList* nav_ = nullptr;
    VaultItemList countedList_;
    bool counted_ = false;
    SidebarCounts counts_;
    int countPasses_ = 0;
};

} // namespace pelmora::ui
