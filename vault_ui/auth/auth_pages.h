#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "platform/memory/secret_copy.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace pelmora {
class PasswordStrengthMeter;
class ZavixButton;
class ZavixInput;
class ZavixLabel;
class ZavixIconButton;
class OverlayLayer;
} // namespace pelmora

namespace pelmora::ui {

struct RouteScreens;
class AuthScaffold;
class AuthLink;

// Fills the onboarding and unlock screens of the route table (all but the
// ones still to come keep their placeholders).
void installAuthScreens(RouteScreens& screens);

// Asks the host window for its "vault" or "auth" layout. Failures are
// swallowed by the sender; the default has no host, as when the channel is
// missing. The application sends through the window channel.
using WindowModeSender = std::function<void(const QString& mode)>;
inline const rx::Provider<WindowModeSender> windowModeSenderProvider{
    [](rx::Ref&) -> WindowModeSender { return [](const QString&) {}; }, "windowModeSenderProvider"};

// Set the first time an unlock page reaches its automatic biometric step;
// never reset, so one UI instance prompts by itself at most once.
inline const rx::StateProvider<bool> autoBiometricTriedProvider{[](rx::Ref&) { return false; },
                                                                 "autoBiometricTriedProvider"};

// "/welcome": create a vault, or connect to one through sync.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    WelcomePage(rx::Container& container, QString location, QWidget* parent = nullptr);
    AuthScaffold* scaffold() const { return scaffold_; }
    ZavixButton* createButton() const { return create_; }
    AuthLink* connectLink() const { return connect_; }

private:
    AuthScaffold* scaffold_;
    ZavixButton* create_;
    AuthLink* connect_;
};

// "/welcome/create": the first master password, twice, and an optional hint.
class CreateMasterPasswordPage : public QWidget {
    Q_OBJECT
public:
    CreateMasterPasswordPage(rx::Container& container, QString location, QWidget* parent = nullptr);
    ~CreateMasterPasswordPage() override;

    ZavixInput* passwordInput() const { return pw1_; }
    ZavixInput* confirmInput() const { return pw2_; }
    ZavixInput* hintInput() const { return hint_; }
    ZavixButton* createButton() const { return create_; }
    PasswordStrengthMeter* meter() const { return meter_; }
    QString errorText() const { return error_; }
    int score() const { return score_; }
    bool isBusy() const { return busy_ || checking_; }
    QString strengthLabel() const;

    // "Create vault", Enter in the confirmation or hint field.
    void next();

    // The rating a length gives when the service cannot rate.
    static int scoreFromLength(qsizetype length);

private:
    void onPasswordChanged(const QString& text);
    QCoro::Task<> evaluate(SecretCopy text);
    QCoro::Task<> submit();
    void setError(const QString& text);
    void setBusy(bool busy);
    void refreshMeter();
    void sendWindowMode(const QString& mode);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixInput* pw1_;
    ZavixInput* pw2_;
    ZavixInput* hint_;
    PasswordStrengthMeter* meter_;
    QWidget* errorRow_;
    ZavixLabel* errorLabel_;
    ZavixButton* create_;
    QString error_;
    bool busy_ = false;
    bool checking_ = false;
    int score_ = -1;
    SecretCopy scoredText_; // the text the held score belongs to
    int generation_ = 0;
    platform::TimerHandle debounce_;
};

// "/welcome/kit": the recovery key made for this visit and the Emergency Kit.
class SaveEmergencyKitPage : public QWidget {
    Q_OBJECT
public:
    SaveEmergencyKitPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    QString recoveryKey() const { return key_; }
    QString fingerprint() const { return fingerprint_; }
    bool isSaved() const { return saved_; }
    bool hasKey() const { return keyReady_; }
    ZavixButton* downloadButton() const { return download_; }
    ZavixButton* continueButton() const { return continue_; }

private:
    QCoro::Task<> loadFingerprint();
    QCoro::Task<> loadKey();
    QCoro::Task<> download();
    QCoro::Task<> finish();
    void refresh();

    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixLabel* keyValue_;
    ZavixLabel* fingerprintValue_;
    ZavixButton* download_;
    ZavixButton* continue_;
    QString key_;
    QString fingerprint_;
    bool keyReady_ = false;
    bool downloadArmed_ = false;
    bool busy_ = false;
    bool saved_ = false;
};

// "/welcome/biometric": biometric unlock on, or skipped; either way onboarding
// ends here and the vault created a moment ago stays unlocked.
class EnableBiometricPage : public QWidget {
    Q_OBJECT
public:
    EnableBiometricPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    ZavixButton* enableButton() const { return enable_; }
    ZavixButton* skipButton() const { return skip_; }
    bool isBusy() const { return busy_; }

    void enable();
    void finish();

private:
    QCoro::Task<> enableFlow();
    void setBusy(bool busy);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixButton* enable_;
    ZavixButton* skip_;
    bool busy_ = false;
};

// "/welcome/autofill": opens the system AutoFill settings and leaves as soon
// as AutoFill is found on when the application becomes active again.
class EnableAutofillPage : public QWidget {
    Q_OBJECT
public:
    EnableAutofillPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    ZavixButton* openButton() const { return open_; }
    ZavixButton* skipButton() const { return skip_; }
    bool isBusy() const { return busy_; }

    void openSettings();
    void finish();
    // Runs on every return of the application to the foreground.
    void checkEnabledAndFinish();

private:
    QCoro::Task<> openFlow();
    QCoro::Task<> checkFlow();
    void setBusy(bool busy);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixButton* open_;
    ZavixButton* skip_;
    bool busy_ = false;
};

class HintBubble;
class ShakeBox;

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

// The modal dialog behind "Forgot master password?": reset with the recovery
// key, or erase everything on this device.
class RecoveryResetDialog : public ThemedWidget {
    Q_OBJECT
public:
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
    bool done_ = false;
    QPointer<OverlayLayer> layer_;
    std::function<void(Result)> onResult_;
    friend class RecoveryLayer;
};

// "/restore": an account record without a vault on this device.
class RestoreAccountPage : public QWidget {
    Q_OBJECT
public:
    RestoreAccountPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    std::optional<QString> fingerprint() const { return fingerprint_; }
    QWidget* fingerprintPill() const { return pill_; }
    ZavixButton* restoreButton() const { return restore_; }
    ZavixButton* createButton() const { return create_; }
    AuthLink* eraseLink() const { return erase_; }
    bool isBusy() const { return busy_; }

    void erase();

private:
    QCoro::Task<> loadFingerprint();
    QCoro::Task<> eraseConfirmed();
    void setBusy(bool busy);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    QWidget* pill_;
    ZavixLabel* pillLabel_;
    ZavixButton* restore_;
    ZavixButton* create_;
    AuthLink* erase_;
    std::optional<QString> fingerprint_;
    bool busy_ = false;
};

} // namespace pelmora::ui
