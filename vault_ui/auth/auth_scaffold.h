#pragma once

#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/themed_widget.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QScrollArea;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

class AppRouter;

// The 36 × 36 outlined chevron that returns one page; focusable, Enter or
// Space activates it.
class AuthBackButton : public ZavixInteractive {
    Q_OBJECT
public:
    AuthBackButton(std::function<void()> onPressed, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    std::function<void()> onPressed_;
};

// Inline text that reacts to a tap and, unlike the design system's link, to
// the keyboard: onboarding pages must be usable without a pointer.
class AuthLink : public ZavixInteractive {
    Q_OBJECT
public:
    AuthLink(QString text, std::function<void()> onTap, bool danger = false, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // Drawn in the faint text colour instead of the accent (a quiet way out).
    void setFaint(bool faint);
    bool takesTaps() const override { return bool(onTap_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QString text_;
    std::function<void()> onTap_;
    bool danger_;
    bool faint_ = false;
};

// The frame of the onboarding and unlock pages: the radial base and the
// welcome mesh over the whole window, the page's column centred in a scroll
// area (at most 540 wide inside 32 of padding), and Back at the top left
// while a page lies below this one in the router's stack.
class AuthScaffold : public ThemedWidget {
    Q_OBJECT
public:
    // `location` is the page's own location as the router matched it.
    AuthScaffold(rx::Container& container, QString location, QWidget* parent = nullptr);

    // The column the page fills; laid out at its natural height.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    AuthBackButton* backButton() const { return back_; }
    QScrollArea* scrollArea() const { return scroll_; }
    rx::Container& container() const { return container_; }
    // The window's router, or null when the page is shown outside one.
    std::shared_ptr<AppRouter> router() const;

    static constexpr int kMaxContentWidth = 540;
    static constexpr int kPadding = 32;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshBack();

    rx::Container& container_;
    QString location_;
    QScrollArea* scroll_;
    QWidget* inner_;
    QWidget* content_ = nullptr;
    AuthBackButton* back_;
};

} // namespace pelmora::ui
