#pragma once

#include "design_system/theme/theme.h"

#include <QBoxLayout>
#include <QString>
#include <QWidget>

namespace pelmora::gallery {

// One rendered sheet: a themed window with titled sections of samples.
class Page : public QWidget {
    Q_OBJECT
public:
    Page(Theme* theme, QString title, int width);

    // Starts a new section with a small heading; returns its row layout.
    QHBoxLayout* section(const QString& heading);
    // Adds a sample with a caption under it to the current row.
    QWidget* add(QWidget* sample, const QString& caption = {});
    // A fresh row in the current section.
    QHBoxLayout* row();
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    QVBoxLayout* sectionColumn_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

// Pointer and keyboard states, sent as real events.
void hover(QWidget* w);
void press(QWidget* w);
void focus(QWidget* w);
// Runs the event loop for a while so animations settle.
void settle(int ms);

} // namespace pelmora::gallery
