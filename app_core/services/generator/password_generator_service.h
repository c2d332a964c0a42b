#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace pelmora {

struct PasswordGenOptions {
    int length = 20;
    bool lowercase = true;
    bool uppercase = true;
    bool digits = true;
    bool symbols = true;
    bool avoidAmbiguous = false;
    std::optional<QString> customCharset;
    bool operator==(const PasswordGenOptions&) const = default;
};

struct PassphraseGenOptions {
    int wordCount = 0;
    QString separator;
    bool capitalize = false;
    bool includeNumber = false;
    bool operator==(const PassphraseGenOptions&) const = default;
};

// A generated secret with its strength, 0 to 4.
struct GeneratedPassword {
    QString password;
    int score = 0;
    bool operator==(const GeneratedPassword&) const = default;
};

class PasswordGeneratorService {
public:
    virtual ~PasswordGeneratorService() = default;
    virtual QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options = {}) = 0;
    virtual QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) = 0;
    virtual QCoro::Task<int> evaluateScore(QString password) = 0;
};

// Works without the vault core, over the system's secure random source.
class StubPasswordGeneratorService final : public PasswordGeneratorService {
public:
    // Uniform in [0, bound); the system CSPRNG unless a test hands its own.
    using RandomBelow = std::function<quint32(quint32 bound)>;

    explicit StubPasswordGeneratorService(RandomBelow random = {});

    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options = {}) override;
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override;
    QCoro::Task<int> evaluateScore(QString password) override;

    // The characters `generate` draws from.
    static QString charsetFor(const PasswordGenOptions& options);
    static const QStringList& words();

private:
    RandomBelow random_;
};

} // namespace pelmora
