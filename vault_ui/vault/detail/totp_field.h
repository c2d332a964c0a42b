#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"

#include "app_core/services/totp/totp_service.h"

#include <exception>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class SecureField;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

// True when the core refused the one-time secret itself, so asking again
// cannot help; any other failure of a code generation is worth a retry.
bool isRejectedOtpSecret(std::exception_ptr error);

// The countdown pill beside a code: a ring and the seconds left, counting
// down once a second on the container's scheduler.
class TotpCountdown : public ThemedWidget {
    Q_OBJECT
public:
    TotpCountdown(platform::Scheduler& scheduler, int remaining, int period, QWidget* parent = nullptr);
    int remaining() const { return remaining_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    platform::Scheduler& scheduler_;
    int remaining_;
    int period_;
    platform::TimerHandle ticker_;
};

// A live one-time-code row: asks the code service, shows the code grouped
// with a countdown, asks again when it runs out. Copies the plain digits.
// A rejected secret shows the invalid-key text for good; any other failure is
// retried after a short wait.
class TotpField : public QWidget {
    Q_OBJECT
public:
    enum class State { waiting, showing, failed };

    // `label` empty: "One-Time Password".
    TotpField(rx::Container& container, QString secret, QString itemId, QString label, QWidget* parent = nullptr);
    ~TotpField() override;

    State state() const { return state_; }
    // What the row shows now.
    QString shownText() const;
    SecureField* field() const { return field_; }
    TotpCountdown* countdown() const { return countdown_; }

    static constexpr qint64 kRetryMs = 3000;

private:
    void refresh();
    void onResult(const TotpResult& result);
    void onError(std::exception_ptr error);
    void present();

    rx::Container& container_;
    QString secret_;
    QString itemId_;
    QString label_;
    State state_ = State::waiting;
    std::optional<TotpResult> result_;
    platform::TimerHandle refreshTimer_;
    QVBoxLayout* column_;
    SecureField* field_ = nullptr;
    TotpCountdown* countdown_ = nullptr;
};

} // namespace pelmora::ui
