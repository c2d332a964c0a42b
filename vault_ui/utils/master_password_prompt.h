#pragma once

#include "design_system/theme/themed_widget.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

namespace pelmora {
class OverlayLayer;
class ZavixButton;
class ZavixInput;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

// The dialog that asks for the master password before a revealing or
// exporting action when biometric confirmation is not available. A modal
// overlay card: the reason, an obscured input that holds the focus, the
// error of the last try, Confirm and Cancel. Enter confirms, Escape or a
// click beside the card cancels. A wrong password keeps it open with the
// error shown; only a password the check accepts closes it with true.
class MasterPasswordPrompt : public ThemedWidget {
    Q_OBJECT
public:
    // Asks the vault core; true when the password is the account's.
    using Verify = std::function<QCoro::Task<bool>(QString)>;

    static QCoro::Task<bool> ask(QWidget* context, QString reason, Verify verify);
    // The same with a callback; returns the card (alive until the dialog closes).
    static MasterPasswordPrompt* open(QWidget* context, QString reason, Verify verify,
                                      std::function<void(bool)> onResult);
    ~MasterPasswordPrompt() override;

    ZavixInput* input() const { return input_; }
    ZavixButton* confirmButton() const { return confirm_; }
    ZavixButton* cancelButton() const { return cancel_; }
    // The error under the input; empty while none is shown.
    QString errorText() const;
    bool isVerifying() const { return verifying_; }

    // Shows the error of a rejected password (also for the screen renderer).
    void showIncorrect();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MasterPasswordPrompt(QString reason, Verify verify, bool zh);
    void submit();
    QCoro::Task<> verifyTyped(QString password);
    void showError(const QString& text);
    void finish(bool verified);

    Verify verify_;
    bool zh_;
    ZavixLabel* title_ = nullptr;
    ZavixLabel* message_ = nullptr;
    ZavixInput* input_ = nullptr;
    ZavixLabel* error_ = nullptr;
    ZavixButton* confirm_ = nullptr;
    ZavixButton* cancel_ = nullptr;
    bool verifying_ = false;
    bool done_ = false;
    QPointer<OverlayLayer> layer_;
    std::function<void(bool)> onResult_;

    friend class MasterPasswordLayer;
};

} // namespace pelmora::ui
