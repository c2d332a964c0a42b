#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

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

// One list that draws either the results or the commands.
class QaRowList : public ThemedWidget {
public:
    std::function<void(int)> onHover;
    std::function<void(int)> onClick;

    void setRows(std::vector<QaRow> rows, int active, QString empty);
    int activeIndex() const { return active_; }
    void setSiteImage(const QString& key, const QImage& image);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void paintHeader(QPainter& p, const QRect& r, const QaRow& row);
    void paintRow(QPainter& p, const QRect& r, const QaRow& row, bool active);
    void keepActiveInView();
    int maxScroll() const;
    int rowTop(int row) const;
    int rowHeight(int row) const;
    int contentHeight() const;
    int rowOf(int item) const;
    int itemAt(QPoint pos) const;

    std::vector<QaRow> rows_;
    int active_ = 0;
    int scroll_ = 0;
    QString empty_;
};

} // namespace pelmora::ui
