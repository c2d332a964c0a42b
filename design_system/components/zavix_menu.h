#pragma once

#include "design_system/icons/zavix_icons.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelmora {

// One entry of the anchored menu; its value comes back when it is picked.
struct ZavixMenuItem {
    QVariant value;
    QString label;
    std::optional<ZavixIcons> icon;
    bool dividerBefore = false;
    // An action that destroys something: drawn in the danger colour.
    bool destructive = false;
};

struct ZavixMenuOptions {
    // Every entry whose value is in the list carries a check mark.
    std::optional<QVariantList> checkedValues;
    qreal minWidth = 140;
    // The entry with this value carries a check mark.
    std::optional<QVariant> selected;
};

using ZavixMenuResult = std::optional<QVariant>;

// Opens the compact pop-up menu under an anchor (a box in the window's
// coordinates) and answers the picked value, or nothing when dismissed.
QCoro::Task<ZavixMenuResult> showZavixMenu(QRect anchorInWindow, QWidget* context, QList<ZavixMenuItem> items,
                                           ZavixMenuOptions options = {});
// The same anchored under a widget.
QCoro::Task<ZavixMenuResult> showZavixMenu(QWidget* anchor, QList<ZavixMenuItem> items, ZavixMenuOptions options = {});
// Callback form; returns the menu panel (alive until the menu closes).
QWidget* openZavixMenu(QRect anchorInWindow, QWidget* context, QList<ZavixMenuItem> items, ZavixMenuOptions options,
                       std::function<void(ZavixMenuResult)> onResult);

// Where the menu goes: right edge on the anchor's right edge when the anchor
// sits in the right part of the window, else from the placement box's left;
// 4 below the anchor; kept inside the window with 8 of room.
QRect zavixMenuGeometry(const QRect& anchor, const QSize& menuSize, const QSize& window, qreal minWidth);

} // namespace pelmora
