/*
 * Keeps a one-time code current on screen, with a pill that counts its seconds down. TotpField
 * asks the code service in refresh(); the answer arrives through onResult() or onError(), and
 * these book the next refresh() until the core rejects the secret. present() turns state_ and
 * result_ into a new SecureField row, so both must be set before it runs. The pill has its own
 * one-second timer and does not drive the refresh; each new code brings a new pill.
 */
#include "vault_ui/vault/detail/totp_field.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/vault/detail/detail_rules.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/secure_field.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {

constexpr qreal kTotpFieldPadX = 8;
constexpr qreal kPadY = 4;
constexpr qreal kRing = 12;
constexpr qreal kGap = 6;
constexpr qreal kRingStroke = 1.5;

QString secondsText(int remaining)
{
    return QString::number(remaining) + QLatin1Char('s');
}

ZavixTextStyle countdownStyle()
{
    return ZavixTextStyle{ZavixTextSize::small, 600, 0.6};
}

} // namespace

// ---- TotpCountdown

TotpCountdown::TotpCountdown(platform::Scheduler& scheduler, int remaining, int period, QWidget* parent)
    : ThemedWidget(parent), scheduler_(scheduler), remaining_(std::max(0, remaining)), period_(period)
{
    // A code with no time left starts at 0 and gets no timer; present() later puts a new pill in
    // its place.
    if (remaining_ > 0)
        ticker_ = scheduler_.singleShot(1000, [this] { tick(); });
}

// Each shot books the next one, so the chain ends by itself: from 3 the pill shows 2, 1, 0, and at
// 0 nothing more is booked.
void TotpCountdown::tick()
{
    if (remaining_ > 1) {
        --remaining_;
        ticker_ = scheduler_.singleShot(1000, [this] { tick(); });
    } else {
        remaining_ = 0;
    }
    update();
}

QSize TotpCountdown::sizeHint() const
{
    const QFontMetricsF fm(countdownStyle().font());
    // A pill with 7 seconds left is measured as if it read 10, so a single digit gets the room of
    // two.
    const qreal w = kTotpFieldPadX * 2 + kRing + kGap + fm.horizontalAdvance(secondsText(std::max(remaining_, 10)));
    return QSize(int(std::ceil(w)), int(std::ceil(std::max(kRing, fm.height()) + kPadY * 2)));
}

void TotpCountdown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor success = scheme().success;
    p.setPen(Qt::NoPen);
    p.setBrush(scheme().successSoft);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    const QRectF ring(kTotpFieldPadX, (height() - kRing) / 2, kRing, kRing);
    QColor track = success;
    track.setAlphaF(0.3);
    p.setBrush(Qt::NoBrush);
    // The stroke lies inside the ring's box.
    const QRectF path = ring.adjusted(kRingStroke / 2, kRingStroke / 2, -kRingStroke / 2, -kRingStroke / 2);
    p.setPen(QPen(track, kRingStroke));
    p.drawEllipse(path);
    // A period of 0 from the service would divide by zero: show the ring full.
    const qreal fraction = period_ > 0 ? std::clamp(qreal(remaining_) / period_, 0.0, 1.0) : 1.0;
    // Qt counts arcs in sixteenths of a degree from three o'clock, so 90 * 16 starts at the top
    // and a negative span runs clockwise. With 15 of 30 seconds left the span is -2880, half the
    // ring.
    p.setPen(QPen(success, kRingStroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(path, 90 * 16, int(-360 * 16 * fraction));

    p.setFont(countdownStyle().font());
    p.setPen(success);
    p.drawText(QRectF(ring.right() + kGap, 0, width() - ring.right() - kGap, height()),
               Qt::AlignVCenter | Qt::AlignLeft, secondsText(remaining_));
}

// ---- TotpField

TotpField::TotpField(rx::Container& container, QString secret, QString itemId, QString label, QWidget* parent)
    : QWidget(parent),
      container_(container),
      secret_(std::move(secret)),
      itemId_(std::move(itemId)),
      label_(label.isEmpty() ? pick(parent, QStringLiteral("One-Time Password"), QStringLiteral("一次性密码"))
                             : std::move(label))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    present();
    refresh();
}

TotpField::~TotpField() = default;

QString TotpField::shownText() const
{
    switch (state_) {
    case State::failed:
        return pick(this, QStringLiteral("Invalid key — rescan or paste it again"),
                    QStringLiteral("密钥无效 — 请重新扫描或粘贴"));
    case State::waiting:
        return QStringLiteral("——————");
    case State::showing:
        break;
    }
    return groupOneTimeCode(result_ ? result_->code : QString());
}

bool isRejectedOtpSecret(std::exception_ptr error)
{
    // An error that carries no CoreFailure yields no value here and so counts as worth a retry.
    const std::optional<CoreFailure> failure = coreFailureOf(error);
    return failure && failure->kind == CoreErrorKind::invalidInput;
}

void TotpField::refresh()
{
    std::shared_ptr<TotpService> service = container_.read(totpServiceProvider);
    // The lambda captures nothing: captures die with the lambda object, while a coroutine's
    // parameters are kept in its frame across the wait. The row may be destroyed meanwhile, which
    // the QPointer shows.
    runDetached(
        [](std::shared_ptr<TotpService> svc, QString secret, QPointer<TotpField> self) -> QCoro::Task<void> {
            std::optional<TotpResult> result;
            const std::exception_ptr error = co_await async::failureOf([&] { return svc->generate(secret); }, result);
            if (!self)
                co_return;
            if (result)
                self->onResult(*result);
            else
                self->onError(error);
        }(service, secret_, this),
        container_.read(loggerProvider), QStringLiteral("One-time code: "));
}

void TotpField::onResult(const TotpResult& result)
{
    result_ = result;
    state_ = State::showing;
    present();
    // An answer of 0 must not ask again at once, hence the lower bound: 0 waits 1000 ms, 17 waits
    // 17000 and 90 waits 60000.
    const qint64 delay = std::clamp(result.secondsRemaining, 1, 60) * qint64(1000);
    refreshTimer_ = container_.scheduler().singleShot(delay, [this] { refresh(); });
}

void TotpField::onError(std::exception_ptr error)
{
    // Only the core's verdict on the secret itself is final.
    if (isRejectedOtpSecret(error)) {
        state_ = State::failed;
        result_.reset();
        refreshTimer_.cancel();
        present();
        return;
    }
    // state_ and result_ stay untouched, so a code already on show remains until the retry, or the
    // dashes if none came yet.
    refreshTimer_ = container_.scheduler().singleShot(kRetryMs, [this] { refresh(); });
}

void TotpField::present()
{
    if (field_) {
        // Deletion waits for the event loop, so the old row is hidden now; otherwise both rows
        // would show for a moment.
        field_->hide();
        field_->deleteLater();
    }
    countdown_ = nullptr;
    SecureFieldOptions options;
    options.label = label_;
    options.value = shownText();
    options.monospace = true;
    if (state_ == State::showing) {
        options.copyable = true;
        countdown_ = new TotpCountdown(container_.scheduler(), result_->secondsRemaining, result_->period);
        options.trailing = countdown_;
        QPointer<TotpField> self(this);
        rx::Container* container = &container_;
        const QString label = label_;
        const QString itemId = itemId_;
        options.onCopy = [self, container, label, itemId](const QString& shown) {
            if (!self)
                return;
            runDetached(copySensitiveWithToast(self, *container, label, plainOneTimeCode(shown), itemId),
                        container->read(loggerProvider), QStringLiteral("One-time code: copy failed: "));
        };
    }
    field_ = new SecureField(std::move(options), this);
    column_->addWidget(field_);
}

} // namespace pelmora::ui
