#pragma once

#include <QList>
#include <QWidget>

namespace pelmora::ui {

// A stack of pages of which only the top one shows. Covered pages stay
// alive, hidden, so they keep their state; a page dropped from the stack is
// deleted once it is off screen.
class RouteNavigator : public QWidget {
    Q_OBJECT
public:
    struct Page {
        QWidget* widget = nullptr;
        bool fade = false; // fades in when it arrives, out when it leaves the top
    };

    explicit RouteNavigator(QWidget* parent = nullptr);

    // Takes over the pages (bottom first); those no longer listed go.
    void setPages(const QList<Page>& pages, bool animate);
    QList<QWidget*> pages() const;
    QWidget* currentPage() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<Page> pages_;
};

} // namespace pelmora::ui
