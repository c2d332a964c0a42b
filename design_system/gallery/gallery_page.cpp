/*
 * Lays out a themed sheet of samples and puts widgets into pointer and focus states for rendering.
 * section() opens a column with a heading and its first row, row() adds further rows to that
 * column, and add() places a sample in the latest row, so section() has to come before the other
 * two. The free functions send events straight to a widget, and settle() keeps the event loop
 * turning while animations run.
 */
#include "design_system/gallery/gallery_page.h"

#include "design_system/components/zavix_label.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

namespace pelmora::gallery {

Page::Page(Theme* theme, QString title, int width)
{
    setAttribute(Qt::WA_DontShowOnScreen, false);
    theme->install(this);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(28, 24, 28, 28);
    column_->setSpacing(18);
    auto* heading = new ZavixLabel(std::move(title), ZavixTextStyles::title(), ZavixColorRole::text, this);
    column_->addWidget(heading);
}

QHBoxLayout* Page::section(const QString& heading)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(10);
    auto* label = new ZavixLabel(heading.toUpper(), ZavixTextStyles::overline(), ZavixColorRole::textTertiary, this);
    box->addWidget(label);
    column_->addLayout(box);
    // Set before row(), which adds the new row to this column.
    sectionColumn_ = box;
    return row();
}

QHBoxLayout* Page::row()
{
    row_ = new QHBoxLayout;
    row_->setSpacing(6);
    row_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sectionColumn_->addLayout(row_);
    return row_;
}

QWidget* Page::add(QWidget* sample, const QString& caption)
{
    // Cells keep room around the sample: shadows and focus rings are drawn
    // outside a component's box and a tight parent would clip them.
    auto* cell = new QWidget(this);
    auto* l = new QVBoxLayout(cell);
    l->setContentsMargins(6, 6, 6, 0);
    if (caption.isEmpty()) {
        l->addWidget(sample, 0, Qt::AlignLeft);
        row_->addWidget(cell, 0, Qt::AlignTop);
        return sample;
    }
    l->setSpacing(6);
    l->addWidget(sample, 0, Qt::AlignLeft);
    auto* cap = new ZavixLabel(caption, ZavixTextStyles::small(), ZavixColorRole::textTertiary, cell);
    l->addWidget(cap);
    row_->addWidget(cell, 0, Qt::AlignTop);
    return sample;
}

void Page::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), zavix(this).background);
}

void hover(QWidget* w)
{
    const QPointF c(w->width() / 2.0, w->height() / 2.0);
    // The position is given in widget, window and screen coordinates, as a real pointer event
    // would carry it; the move follows the enter.
    QEnterEvent enter(c, w->mapTo(w->window(), c), w->mapToGlobal(c));
    QApplication::sendEvent(w, &enter);
    QMouseEvent move(QEvent::MouseMove, c, w->mapToGlobal(c), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void press(QWidget* w)
{
    const QPointF c(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void focus(QWidget* w)
{
    // A widget gets the keyboard focus only in the active window, so the window is activated
    // first.
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::OtherFocusReason);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the wait from using a full processor core.
        QThread::msleep(5);
    }
}

} // namespace pelmora::gallery
