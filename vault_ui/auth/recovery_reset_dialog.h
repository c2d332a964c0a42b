/*
 * Declares a modal dialog that ends in one of three results. open() is the way in, since the
 * constructor is private; after that the dialog runs on its own until finish() or the destructor
 * deals with the callback.
 */
#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

namespace pelmora {
class OverlayLayer;
class ZavixButton;
class ZavixInput;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class AuthLink;

// The modal dialog behind "Forgot master password?": reset with the recovery
// key, or erase everything on this device.
class RecoveryResetDialog : public ThemedWidget {
    Q_OBJECT
public:
    // none stands for a cancel, a dismissal or a dialog destroyed early; the other two are
    // reported after the matching call has succeeded.
    enum class Result { none, reset, erased };

    static RecoveryResetDialog* open(QWidget* context, rx::Container& container,
                                     std::function<void(Result)> onResult);
    ~RecoveryResetDialog() override;

    ZavixInput* keyInput() const { return key_; }
    ZavixInput* newPasswordInput() const { return pw1_; }
    ZavixInput* confirmInput() const { return pw2_; }
    ZavixButton* resetButton() const { return reset_; }
    ZavixButton* cancelButton() const { return cancel_; }
    AuthLink* eraseLink() const { return erase_; }
    QString errorText() const { return error_; }
    bool isBusy() const { return busy_; }

    // Does not wait for the outcome: the service call runs in a detached coroutine, and a problem
    // shows up in errorText().
    void submit();
    void eraseLocal();
    void dismiss() { finish(Result::none); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecoveryResetDialog(rx::Container& container, bool zh);
    QCoro::Task<> resetWith(QString key, QString password);
    QCoro::Task<> eraseConfirmed();
    void setError(const QString& text);
    void setBusy(bool busy);
    void finish(Result result);

    // Held by reference, so the container must outlive the dialog.
    rx::Container& container_;
    bool zh_;
    ZavixInput* key_;
    ZavixInput* pw1_;
    ZavixInput* pw2_;
    ZavixLabel* errorLabel_;
    AuthLink* erase_;
    ZavixButton* reset_;
    ZavixButton* cancel_;
    QString error_;
    bool busy_ = false;
    // Goes from false to true once and never back.
    bool done_ = false;
    // Null until open() sets it, and again once the layer is destroyed.
    QPointer<OverlayLayer> layer_;
    std::function<void(Result)> onResult_;
    friend class RecoveryLayer;
};

} // namespace pelmora::ui
