#pragma once

#include <QWidget>

class QVariantAnimation;

namespace pelmora {

// The plain bordered surface card; its child fills it inside the padding
// (14 compact, 18 otherwise).
class ZavixCard : public QWidget {
    Q_OBJECT
public:
    ZavixCard(QWidget* child, bool compact = false, qreal radius = 12, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    int padding() const { return compact_ ? 14 : 18; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* child_;
    bool compact_;
    qreal radius_;
    // A theme change cross-fades over 120 ms.
    QColor fromFill_;
    QColor fromBorder_;
    qreal blend_ = 1;
    QVariantAnimation* anim_;
};

} // namespace pelmora
