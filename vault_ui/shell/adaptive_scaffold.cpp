/*
 * Places two child panes by hand, without a Qt layout, from the widget's own width. Each resize
 * places them again, and the signal goes out just when the width has crossed into another
 * arrangement.
 */
#include "vault_ui/shell/adaptive_scaffold.h"

namespace pelmora::ui {

AdaptiveScaffold::AdaptiveScaffold(QWidget* listPane, QWidget* detailPane, QWidget* parent)
    : QWidget(parent), list_(listPane), detail_(detailPane)
{
    list_->setParent(this);
    detail_->setParent(this);
    last_ = arrangement();
    place();
}

AdaptiveScaffold::Arrangement AdaptiveScaffold::arrangementFor(int width)
{
    if (width >= kBothFrom)
        return Arrangement::listAndDetail;
    return width >= kRowFrom ? Arrangement::listRow : Arrangement::listColumn;
}

void AdaptiveScaffold::resizeEvent(QResizeEvent*)
{
    place();
    const Arrangement now = arrangement();
    // Going from 599 to 600 signals, from 600 to 700 does not, though the panes were resized both
    // times.
    if (now != last_) {
        last_ = now;
        emit arrangementChanged();
    }
}

void AdaptiveScaffold::place()
{
    if (!list_ || !detail_)
        return;
    if (showsDetail()) {
        list_->setGeometry(0, 0, kListWidth, height());
        detail_->setGeometry(kListWidth, 0, width() - kListWidth, height());
        list_->show();
        detail_->show();
    } else {
        list_->setGeometry(rect());
        list_->show();
        detail_->hide();
    }
}

} // namespace pelmora::ui
