/*
 * Gets passwords, passphrases, strength scores, one-time codes and version facts from the vault
 * core. Both generators translate their options and give the started call to scored, which awaits
 * the password, wipes the wire's copy and asks the core for a score through scoreWith. A generated
 * result therefore takes two core calls, one after the other.
 */
#include "pelmora/services/ffi_password_tools.h"

#include "pelmora/bridge_generated/api/app.h"
#include "pelmora/bridge_generated/api/generator.h"
#include "pelmora/bridge_generated/api/totp.h"
#include "bridge_wire/wipe.h"
#include "pelmora/services/bridge_text.h"

#include <stdexcept>

namespace pelmora {

using bridgetext::qt;
using bridgetext::utf8;

namespace {

// Refuses negative counts, which the cast would turn into huge ones: -1 would become 4294967295.
// Zero passes and is left to the core. The name in what opens the message, as in "length must not
// be negative".
std::uint32_t wireCount(int n, const char* what)
{
    if (n < 0)
        throw std::invalid_argument(std::string(what) + " must not be negative");
    return static_cast<std::uint32_t>(n);
}

QCoro::Task<int> scoreWith(bridge::ZavixBridge& b, QString password)
{
    // The request's frame lives until the core answers, maybe past the
    // screens that wipe the password: its copy goes now.
    QCoro::Task<wire::PasswordStrengthResult> call = bridge::evaluatePassword(b, utf8(password));
    wipeString(password);
    const wire::PasswordStrengthResult result = co_await call;
    co_return static_cast<int>(result.score);
}

// The generated password with its strength; the wire's copy is wiped. Uses
// the bridge, never the service, which may be gone when the core answers.
QCoro::Task<GeneratedPassword> scored(bridge::ZavixBridge& b, QCoro::Task<wire::GeneratedPassword> generation)
{
    wire::GeneratedPassword out = co_await generation;
    const QString password = qt(out.password);
    wire::wipe(out.password);
    // If scoring fails, its exception leaves this coroutine and the caller gets no password
    // either, though one was generated.
    QCoro::Task<int> scoring = scoreWith(b, password);
    const int score = co_await scoring;
    co_return GeneratedPassword{password, score};
}

} // namespace

QCoro::Task<GeneratedPassword> FfiPasswordGeneratorService::generate(PasswordGenOptions options)
{
    wire::PasswordGeneratorOptions o;
    // A negative length throws before the core is asked for anything; the caller sees the
    // exception when awaiting the task.
    o.length = wireCount(options.length, "length");
    o.lowercase = options.lowercase;
    o.uppercase = options.uppercase;
    o.digits = options.digits;
    o.symbols = options.symbols;
    o.avoidAmbiguous = options.avoidAmbiguous;
    o.customCharset = utf8(options.customCharset);
    QCoro::Task<GeneratedPassword> result = scored(*bridge_, bridge::generatePassword(*bridge_, std::move(o)));
    co_return co_await result;
}

QCoro::Task<GeneratedPassword> FfiPasswordGeneratorService::generatePassphrase(PassphraseGenOptions options)
{
    wire::PassphraseOptions o;
    o.wordCount = wireCount(options.wordCount, "wordCount");
    o.separator = utf8(options.separator);
    o.capitalize = options.capitalize;
    o.includeNumber = options.includeNumber;
    QCoro::Task<GeneratedPassword> result = scored(*bridge_, bridge::generatePassphrase(*bridge_, std::move(o)));
    co_return co_await result;
}

QCoro::Task<int> FfiPasswordGeneratorService::evaluateScore(QString password)
{
    QCoro::Task<int> score = scoreWith(*bridge_, std::move(password));
    co_return co_await score;
}

QCoro::Task<TotpResult> FfiTotpService::generate(QString secret)
{
    bridge::ZavixBridge& b = *bridge_;
    QCoro::Task<wire::TotpCode> call = bridge::generateTotp(b, utf8(secret));
    const wire::TotpCode code = co_await call;
    // All four values come from one reply, so the seconds remaining belong to this very code. The
    // code stays a text, which keeps leading zeros such as in "012345".
    co_return TotpResult{qt(code.code), static_cast<int>(code.secondsRemaining), static_cast<int>(code.period),
                         static_cast<int>(code.digits)};
}

QCoro::Task<BridgeVersionInfo> fetchAppVersionInfo(bridge::ZavixBridge& bridge)
{
    QCoro::Task<wire::AppVersionInfo> call = bridge::versionInfo(bridge);
    const wire::AppVersionInfo v = co_await call;
    // Filled by position: the texts must stay in the order of BridgeVersionInfo's fields, as a
    // swap would still compile.
    co_return BridgeVersionInfo{qt(v.version), qt(v.auxText2), qt(v.auxText3), qt(v.auxText4), qt(v.auxText5)};
}

} // namespace pelmora
