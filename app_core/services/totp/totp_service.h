#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace pelmora {

// What every one-time-code display refreshes from.
struct TotpResult {
    QString code;
    int secondsRemaining = 0;
    int period = 30;
    int digits = 6;
    bool operator==(const TotpResult&) const = default;
};

class TotpService {
public:
    virtual ~TotpService() = default;
    // `secret`: the item's Base32 secret or otpauth URI, as stored.
    virtual QCoro::Task<TotpResult> generate(QString secret) = 0;
};

// Placeholder until the vault core is installed: a constant dummy code.
class StubTotpService final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString) override { co_return TotpResult{QStringLiteral("------"), 0, 30, 6}; }
};

// Whether a secret can produce codes: false when blank, otherwise whether the
// service generates a code for it (the untrimmed text). Never fails.
QCoro::Task<bool> isTotpSecretValid(TotpService& service, QString secret);

} // namespace pelmora
