#pragma once

// The modal card both sharing dialogs stand in: title, a column that grows
// with its content and scrolls once the window is too short for it, and one
// ghost button at the bottom.

#include "design_system/theme/themed_widget.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace pelmora {
class OverlayLayer;
class ZavixButton;
class ZavixLabel;
}

namespace pelmora::ui {

class ShareCard : public ThemedWidget {
    Q_OBJECT
public:
    ShareCard(const QString& title, const QString& actionLabel);

    // The scrolling content's column.
    QVBoxLayout* body() const { return body_; }
    // Closes the dialog; safe to call more than once.
    void closeDialog();
    // Fits the card to its content after it changed.
    void refit();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Opens the card as a modal dialog over the context's window; completes
    // when it has closed.
    static QCoro::Task<void> present(QWidget* context, ShareCard* card);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixLabel* heading_;
    QScrollArea* scroll_;
    QVBoxLayout* body_;
    ZavixButton* action_;
    QPointer<OverlayLayer> layer_;
};

} // namespace pelmora::ui
