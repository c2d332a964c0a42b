#pragma once

#include "vault_ui/router/fade_page.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace pelmora::ui {

// A stack of pages of which only the top one shows. Covered pages stay
// alive, hidden, so they keep their state; a page dropped from the stack is
// deleted once it is off screen. A fading page fades in when it arrives on
// top and out when it is taken off; every other change is immediate.
class RouteNavigator : public QWidget {
    Q_OBJECT
public:
    struct Page {
        QWidget* widget = nullptr;
        bool fade = false;
    };

    explicit RouteNavigator(QWidget* parent = nullptr);
    ~RouteNavigator() override;

    // Takes over the pages (bottom first); those no longer listed go. A
    // transition still running is completed first.
    void setPages(const QList<Page>& pages, bool animate);
    QList<QWidget*> pages() const;
    QWidget* currentPage() const;
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class LeavingPicture;
    void startTransition(QWidget* moving, QWidget* other, bool reversing, bool dropOther);
    void applyFrame(qreal routeValue);
    void finishTransition();

    QList<Page> pages_;
    FadePageMotion motion_;
    QVariantAnimation* anim_ = nullptr;
    QPointer<QWidget> moving_; // the page that fades
    QPointer<QWidget> other_;  // arriving: the page beneath it; leaving: null
    QPointer<LeavingPicture> picture_; // leaving: what is seen of the page
    bool reversing_ = false;
    bool dropOther_ = false; // the page beneath left the stack as the new one arrived
};

} // namespace pelmora::ui
