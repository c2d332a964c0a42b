#pragma once

#include "platform/clock/scheduler.h"
#include "platform/memory/secret_copy.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

namespace pelmora {
class PasswordStrengthMeter;
class ZavixButton;
class ZavixInput;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;

// Asks the host window for its "vault" or "auth" layout. Failures are
// swallowed by the sender; the default has no host, as when the channel is
// missing. The application sends through the window channel.
using WindowModeSender = std::function<void(const QString& mode)>;
inline const rx::Provider<WindowModeSender> windowModeSenderProvider{
    [](rx::Ref&) -> WindowModeSender { return [](const QString&) {}; }, "windowModeSenderProvider"};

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

} // namespace pelmora::ui
