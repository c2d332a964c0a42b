#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/tones.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

class ZavixButton;
class OverlayLayer;

// What the person chose: the confirm button, the secondary button, or
// neither (cancel, Esc, a click on the barrier, the dialog closed unanswered).
enum class ConfirmAnswer { confirmed, secondary, dismissed };

struct ConfirmDialogOptions {
    std::optional<QString> cancelLabel; // Chinese "Cancel" when absent
    bool dangerConfirm = false;
    ZavixIcons icon = ZavixIcons::alert;
    bool secondaryDanger = false;
    std::optional<QString> secondaryLabel;
    HintToneSeed tone = HintToneSeed::warning;
    // Extra content under the message (made once, owned by the card), as
    // tall as its size hint; for text that needs a box of its own.
    std::function<QWidget*(QWidget* parent)> body;
    // Cancel holds the focus when the dialog opens, as it does for a
    // destructive action: for a request that comes from outside.
    bool cancelIsDefault = false;
};

// The one confirmation dialog: a modal card with a tinted icon, a title, a
// message and two or three buttons.
class ConfirmDialog : public ThemedWidget {
    Q_OBJECT
public:
    using Options = ConfirmDialogOptions;

    static QCoro::Task<ConfirmAnswer> show(QWidget* context, QString confirmLabel, QString message, QString title,
                                           Options options = {});
    // The same with a callback; returns the card (alive until the dialog closes).
    static ConfirmDialog* open(QWidget* context, QString confirmLabel, QString message, QString title,
                               Options options, std::function<void(ConfirmAnswer)> onResult);

    ~ConfirmDialog() override;

    ZavixButton* confirmButton() const { return confirm_; }
    ZavixButton* secondaryButton() const { return secondary_; }
    ZavixButton* cancelButton() const { return cancel_; }
    // The button that holds the focus when the dialog opens: Cancel for a
    // destructive action, the confirm button otherwise.
    ZavixButton* defaultButton() const;
    QWidget* body() const { return body_; }
    // Closes the dialog as a dismissal would.
    void dismiss() { finish(ConfirmAnswer::dismissed); }
    // Narrow while the layer holding the card is (the window, in effect).
    bool isNarrow() const;

    // Card width for a window width (at most 420; 24 of margin below 480).
    static int cardWidthFor(int windowWidth);
    static bool narrowFor(int windowWidth) { return windowWidth < kDialogMetrics.narrowBelow; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ConfirmDialog(QString confirmLabel, QString message, QString title, Options options,
                  const ZavixDialogMetrics& metrics = kDialogMetrics);
    void finish(ConfirmAnswer answer);
    qreal upperHeight(int width) const;
    qreal messageBottom(int width) const;
    int bodyHeight(int dialogWidth) const;
    qreal barHeight() const;
    void layoutButtons();

    const ZavixDialogMetrics& metrics_;
    QString title_;
    QString message_;
    Options options_;
    ZavixButton* confirm_ = nullptr;
    ZavixButton* secondary_ = nullptr;
    ZavixButton* cancel_ = nullptr;
    QWidget* body_ = nullptr;
    bool done_ = false;
    OverlayLayer* layer_ = nullptr;
    std::function<void(ConfirmAnswer)> onResult_;

    friend class ConfirmLayer;
};

} // namespace pelmora
