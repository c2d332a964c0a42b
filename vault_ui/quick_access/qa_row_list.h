#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace pelmora::ui {

// How a row's leading mark is drawn: a command's glyph, a site icon (or its
// letter tile until the icon is there), or the kind's category tile.
enum class QaMark { glyph, site, category };

struct QaRow {
    QString title;
    QString subtitle;
    QString trailing;
    std::optional<ZavixIcons> icon;
    bool danger = false;
    bool header = false;
    QaMark mark = QaMark::glyph;
    std::optional<QString> host; // letter tile of a site
    QString category;
    QString siteKey; // the text the site icon is asked for
    QImage image;    // decoded site icon, when there is one
};

// The leading mark of an item: the site icon of a login or passkey (its
// letter tile while the icon is missing), the category tile otherwise.
void paintQaItemMark(QPainter& p, const QRectF& box, const QaRow& row, ZavixBrightness brightness);

// How the list scrolls to the active row after new rows: just far enough to
// show it, or to its middle in a short motion (the arrow keys).
enum class QaScroll { intoView, centre };

// One list that draws either the results or the commands.
class QaRowList : public ThemedWidget {
public:
    QaRowList();

    std::function<void(int)> onHover;
    std::function<void(int)> onClick;

    void setRows(std::vector<QaRow> rows, int active, QString empty, QaScroll scroll = QaScroll::intoView);
    void setSiteImage(const QString& key, const QImage& image);
    // The first content pixel at the top (tests).
    int scrollOffset() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void paintHeader(QPainter& p, const QRect& r, const QaRow& row);
    void paintRow(QPainter& p, const QRect& r, const QaRow& row, bool active);
    void keepActiveInView();
    void centreActive();
    void finishCentring();
    int maxScroll() const;
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int contentHeight() const;
    int rowOf(int item) const;
    int itemAt(QPoint pos) const;

    std::vector<QaRow> rows_;
    int active_ = 0;
    int scroll_ = 0;
    int centreTarget_ = 0;
    QString empty_;
    QVariantAnimation* centring_ = nullptr;
};

} // namespace pelmora::ui
