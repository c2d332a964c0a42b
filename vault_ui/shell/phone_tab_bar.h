#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"

#include <QString>

#include <array>
#include <functional>

namespace pelmora::ui {

// The tabs of the phone layout, in their order on screen.
enum class MobileTab { home, search, add, security, settings };

// The text of the count badge: none below 1, "99+" from 100.
QString mobileTabBadgeText(int count);

class MobileTabEntry;

// The bottom tab bar of the phone layout: five entries, the current one
// marked, a count badge on Security. It reports taps and navigates nowhere.
class ZavixMobileTabBar : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    ZavixMobileTabBar(MobileTab current, std::function<void(MobileTab)> onChanged, int securityCount,
                      QWidget* parent = nullptr);

    MobileTab current() const { return current_; }
    void setCurrent(MobileTab tab);
    void setSecurityCount(int count);
    void setOnChanged(std::function<void(MobileTab)> onChanged) { onChanged_ = std::move(onChanged); }
    MobileTabEntry* entry(MobileTab tab) const { return entries_[size_t(tab)]; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MobileTab current_;
    std::function<void(MobileTab)> onChanged_;
    std::array<MobileTabEntry*, 5> entries_{};
};

// One entry: the icon (with its count) above the label, or the raised Add square.
class MobileTabEntry : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    MobileTabEntry(MobileTab tab, QString label, ZavixIcons icon, bool callToAction, std::function<void()> onTap,
                   QWidget* parent = nullptr);

    MobileTab tab() const { return tab_; }
    QString label() const { return label_; }
    // The call-to-action never looks selected.
    bool looksSelected() const { return selected_ && !cta_; }
    void setSelected(bool selected);
    void setCount(int count);
    int count() const { return count_; }
    QString badgeText() const { return mobileTabBadgeText(count_); }

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    MobileTab tab_;
    QString label_;
    ZavixIcons icon_;
    bool cta_;
    bool selected_ = false;
    int count_ = 0;
    std::function<void()> onTap_;
};

} // namespace pelmora::ui
