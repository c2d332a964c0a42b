#pragma once

#include <QList>

class QWidget;

namespace pelmora::ui {

// Makes the widgets follow one another in the Tab chain in the order given,
// from the first, which keeps its place; null entries are skipped. A page
// that adds rows to what it made before calls it, as Tab otherwise reaches
// the newer rows last.
void chainTabOrder(const QList<QWidget*>& widgets);

// The last widget inside `parent` that Tab stops at; null for none.
QWidget* lastTabStopIn(QWidget* parent);
// `parent` when Tab stops at it, then every widget inside it that Tab stops
// at, in the order Tab reaches them.
QList<QWidget*> tabStopsIn(QWidget* parent);

} // namespace pelmora::ui
