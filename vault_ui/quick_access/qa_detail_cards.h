#pragma once

#include "design_system/theme/themed_widget.h"
#include "vault_ui/quick_access/qa_row_list.h"

#include <QString>

#include <functional>
#include <optional>

namespace pelmora {
class ZavixButton;
}

namespace pelmora::ui {

// How a value card shows its value.
struct QaCardLook {
    bool monospace = false;
    qreal valueSize = 0;      // 0: the body size
    qreal letterSpacing = 0;
    bool wrap = false;         // the whole value, wrapped to the card's width (notes)
    std::optional<qreal> ring; // the code's remaining share, 0..1
};

// A value card of the detail pane: label over value; a click copies.
class QaValueCard : public ThemedWidget {
public:
    QaValueCard(QString label, QString value, std::function<void()> onClick, QWidget* parent, QaCardLook look = {});
    QString value() const { return value_; }
    // A wrapped card grows with its text: its height at `width`.
    int heightFor(int width) const;
    // A control at the right, left of the copy glyph (the password's eye).
    void setTrailing(QWidget* trailing);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QFont valueFont() const;
    // The value's width in a card `width` wide: the copy glyph takes the right.
    static qreal valueWidth(int width);

    QString label_;
    QString value_;
    std::function<void()> onClick_;
    QaCardLook look_;
    QWidget* trailing_ = nullptr;
};

// A banner over the detail: a shield and one line on a faint accent wash.
class QaCodeBanner : public ThemedWidget {
public:
    QaCodeBanner(QString text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// Icon, title and the "Open and fill" button over the cards.
class QaDetailHeader : public ThemedWidget {
public:
    QaDetailHeader(const QString& fillLabel, std::function<void()> onFill, QWidget* parent);
    QaRow mark;
    bool loading = false;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    ZavixButton* fill_;
};

// A six-digit code reads as two groups of three; any other length as is.
QString groupedQaCode(const QString& code);
// A hidden password's bullets: as many as it has, within 8 to 16.
QString maskOf(const QString& password);

} // namespace pelmora::ui
