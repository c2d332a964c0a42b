#pragma once

#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace pelmora {
class ZavixButton;
class ZavixIconButton;
class ZavixInput;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;
class HintBubble;
class ShakeBox;

// Set the first time an unlock page reaches its automatic biometric step;
// never reset, so one UI instance prompts by itself at most once.
inline const rx::StateProvider<bool> autoBiometricTriedProvider{[](rx::Ref&) { return false; },
                                                                 "autoBiometricTriedProvider"};

// "/unlock": the master password, the hint after a failure, recovery after two.
class UnlockPage : public QWidget {
    Q_OBJECT
public:
    UnlockPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    ZavixInput* passwordInput() const { return input_; }
    QString errorText() const { return error_; }
    int failureCount() const { return failures_; }
    bool isBusy() const { return busy_; }
    bool hintShown() const;
    QString hintText() const;
    QWidget* hintBubble() const;
    QWidget* productName() const;
    // The bubble's card and caret, in the coordinates of the bubble's parent.
    QRect hintRect() const;
    ZavixButton* forgotButton() const { return forgot_; }
    QWidget* biometricBlock() const { return bioBlock_; }
    ZavixIconButton* biometricButton() const { return bioButton_; }
    // How many times the field has shaken since the page opened.
    int shakeCount() const { return shakes_; }

    void unlock();
    void showRecoveryDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> loadHint();
    QCoro::Task<> loadCapability();
    void maybeAutoBiometric();
    QCoro::Task<> autoBiometricStep();
    QCoro::Task<> unlockWith(QString password);
    QCoro::Task<> biometricUnlock();
    void showEnableHint();
    void setError(const QString& text);
    void setBusy(bool busy);
    void setShowHint(bool show);
    void placeBubble();
    void fitBubbleRoom();
    void focusField();

    rx::Container& container_;
    AuthScaffold* scaffold_;
    QWidget* name_;
    QWidget* bubbleRoom_;
    ZavixInput* input_;
    ShakeBox* shake_;
    HintBubble* bubble_;
    ZavixLabel* errorLabel_;
    QWidget* bioBlock_;
    ZavixIconButton* bioButton_;
    ZavixButton* forgot_;
    QWidget* action_ = nullptr;
    QString error_;
    bool busy_ = false;
    int failures_ = 0;
    bool showHint_ = false;
    std::optional<QString> hint_;
    bool bioAvailable_ = false;
    bool bioEnabled_ = false;
    int shakes_ = 0;
    platform::TimerHandle autoTimer_;
};

} // namespace pelmora::ui
