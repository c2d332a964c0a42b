// The tools' operations as the core's dispatcher serves them, typed by the
// bridge's operation table like the core's own.
#include "vault_core/tools/ops/tool_operations.h"

#include <memory>
#include <span>
#include <utility>

#include <sodium.h>

#include "vault_core/tools/biometric_key.h"
#include "vault_core/core_error.h"
#include "vault_core/tools/core_tools.h"
#include "vault_core/tools/ops/scan_items.h"
#include "vault_core/ops/wire_glue.h"
#include "vault_core/tools/password_generator.h"
#include "vault_core/tools/password_strength.h"
#include "vault_core/tools/socket/registry_item_gateway.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/files.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

namespace ops = wire::ops;
using wire::OptString;

// The account record's entry holding the biometric wrap (base64).
constexpr const char* kBiometricRecord = kBiometricWrapRecord;

// The wrap is bound to the account's id: a wrap copied into another account's
// record does not open there.
std::string biometricBinding(CoreContext& context) {
    auto id = context.accountId();
    if (!id) throw CoreError::notFound<R::noAccountHere>();
    return *id;
}

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    return files::toBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

CoreError::Kind coreKind(ToolErrorKind kind) {
    switch (kind) {
    case ToolErrorKind::notUnlocked: return CoreError::Kind::NotUnlocked;
    case ToolErrorKind::invalidCredentials: return CoreError::Kind::InvalidCredentials;
    case ToolErrorKind::notFound: return CoreError::Kind::NotFound;
    case ToolErrorKind::invalidInput: return CoreError::Kind::InvalidInput;
    case ToolErrorKind::io: return CoreError::Kind::Io;
    case ToolErrorKind::internal: return CoreError::Kind::Internal;
    }
    return CoreError::Kind::Internal;
}

// Registers Op like the core's operations; tool errors leave as the core's
// error of the same kind.
template <class Op, class F>
void addToolOperation(OperationRegistry& registry, F fn) {
    addOperation<Op>(registry, [fn = std::move(fn)](auto&... args) -> decltype(auto) {
        try {
            return fn(args...);
        } catch (const ToolError& e) {
            throw CoreError(coreKind(e.kind()), e.reason());
        }
    });
}

// The same for a handler that takes what the dispatcher knew of the call first.
template <class Op, class F>
void addToolCallOperation(OperationRegistry& registry, F fn) {
    addCallOperation<Op>(registry, [fn = std::move(fn)](const CallInfo& call, auto&... args) -> decltype(auto) {
        try {
            return fn(call, args...);
        } catch (const ToolError& e) {
            throw CoreError(coreKind(e.kind()), e.reason());
        }
    });
}

// Moves a generated secret into its reply and wipes what the move left behind
// (a short string is copied, not moved).
wire::GeneratedPassword generatedReply(GeneratedSecret& out) {
    wire::GeneratedPassword reply{std::move(out.text), out.entropyBits};
    wire::wipe(out.text);
    return reply;
}

void registerAppAndNative(OperationRegistry& registry, const std::shared_ptr<CoreTools>& tools) {
    addToolOperation<ops::Ping>(registry, [tools](const std::string& text) { return tools->ping(text); });
    addToolOperation<ops::VersionInfo>(registry, [tools] {
        auto v = tools->versionInfo();
        return wire::AppVersionInfo{std::move(v.version), std::move(v.build), std::move(v.sodium),
                                    std::move(v.openssl), std::move(v.curl)};
    });
    addToolOperation<ops::PushLockState>(registry, [tools](bool unlocked) { tools->pushLockState(unlocked); });
    addToolOperation<ops::PollPendingCliConfirm>(registry, [tools]() -> wire::OptCliConfirm {
        auto request = tools->pollPendingCliConfirm();
        if (!request) return std::nullopt;
        std::vector<wire::CliConfirmChange> changes;
        for (auto& c : request->changes) changes.push_back({std::move(c.field), std::move(c.value)});
        return wire::CliConfirmRequest{request->id,           std::move(request->action), std::move(request->summary),
                                       std::move(request->requester), std::move(request->kind),
                                       std::move(request->title),     std::move(request->itemId), std::move(changes)};
    });
    addToolOperation<ops::ResolveCliConfirm>(registry, [tools](std::uint64_t id, bool approve) {
        tools->resolveCliConfirm(id, approve ? CliAnswer::allow : CliAnswer::deny);
    });
    addToolOperation<ops::DenyCliConfirmUntilLock>(
        registry, [tools](std::uint64_t id) { tools->resolveCliConfirm(id, CliAnswer::denyUntilLock); });
    addToolOperation<ops::CliConfirmWaiting>(registry,
                                            [tools](std::uint64_t id) { return tools->cliConfirmWaiting(id); });
    addToolOperation<ops::StartNativeSocket>(registry, [tools] { tools->startNativeSocket(); });
    addToolOperation<ops::RequestActiveTabOrigin>(registry, [tools](const OptString& browser, std::uint32_t waitMs) {
        return tools->requestActiveTabOrigin(browser, waitMs);
    });
    addToolOperation<ops::EnqueueAutofill>(registry, [tools](const std::string& itemId, const std::string& url) {
        return tools->enqueueAutofill(itemId, url);
    });
}

void registerGenerators(OperationRegistry& registry, const std::shared_ptr<CoreTools>& tools) {
    addToolOperation<ops::GeneratePassword>(registry, [](const wire::PasswordGeneratorOptions& in) {
        PasswordOptions o;
        o.length = in.length;
        o.lowercase = in.lowercase;
        o.uppercase = in.uppercase;
        o.digits = in.digits;
        o.symbols = in.symbols;
        o.avoidAmbiguous = in.avoidAmbiguous;
        o.customCharset = in.customCharset;
        auto out = generatePassword(o);
        return generatedReply(out);
    });
    addToolOperation<ops::GeneratePassphrase>(registry, [](const wire::PassphraseOptions& in) {
        tools::PassphraseOptions o;
        o.wordCount = in.wordCount;
        o.separator = in.separator;
        o.capitalize = in.capitalize;
        o.includeNumber = in.includeNumber;
        auto out = generatePassphrase(o);
        return generatedReply(out);
    });
    // The password itself is wiped with the request's arguments.
    addToolOperation<ops::EvaluatePassword>(registry, [](const std::string& password) {
        auto result = evaluatePassword(password);
        return wire::PasswordStrengthResult{result.score, result.guessesLog10, std::move(result.warning),
                                            std::move(result.suggestions)};
    });
    addToolOperation<ops::GenerateTotp>(registry, [tools](const std::string& setting, wire::Reserved) {
        auto code = tools->generateTotp(setting);
        return wire::TotpCode{std::move(code.code), code.secondsRemaining, code.period, code.digits};
    });
}

void registerBiometric(OperationRegistry& registry, CoreContext& context) {
    addToolOperation<ops::EnableBiometricUnlock>(registry, [&context](wire::Reserved) {
        std::optional<BiometricEnrollment> enrollment;
        const std::string binding = biometricBinding(context);
        context.withAccountKey([&](std::span<const std::uint8_t> key) {
            enrollment = enrollBiometric(SecureKey::fromBytes(key), binding);
        });
        try {
            // A new enrolment replaces the previous wrap, which voids its secret.
            context.setAccountExtension(kBiometricRecord, toBase64(enrollment->wrapped));
        } catch (...) {
            wire::wipe(enrollment->unlockSecret);
            throw;
        }
        wire::BiometricEnableOutput reply{std::move(enrollment->unlockSecret), "v1"};
        wire::wipe(enrollment->unlockSecret);
        return reply;
    });
    addToolOperation<ops::DisableBiometricUnlock>(registry, [&context](wire::Reserved) {
        if (context.accountExtension(kBiometricRecord)) context.setAccountExtension(kBiometricRecord, std::nullopt);
    });
    addToolOperation<ops::IsBiometricEnabled>(
        registry, [&context](wire::Reserved) { return context.accountExtension(kBiometricRecord).has_value(); });
    // The secret is wiped with the request's arguments, also when it fails.
    addToolCallOperation<ops::UnlockWithBiometric>(registry, [&context](const CallInfo& call, const std::string& secret,
                                                                        wire::Reserved) {
        const auto stored = context.accountExtension(kBiometricRecord);
        if (!stored) throw CoreError::notFound<R::biometricUnlockNotEnabled>();
        const std::string wrapped = files::fromBase64(*stored, "the stored biometric key");
        const std::string binding = biometricBinding(context);
        bool legacy = false;
        const SecureKey accountKey = unwrapWithBiometricSecret(
            secret, std::vector<std::uint8_t>(wrapped.begin(), wrapped.end()), binding, &legacy);
        context.unlockWithAccountKey(accountKey.bytes(), call.lockEpoch);
        // A wrap made before the binding named the account: made again, same secret.
        if (legacy) context.setAccountExtension(kBiometricRecord, toBase64(rewrapBiometric(secret, accountKey, binding)));
    });
}

// The key of the reuse digests the kept verdicts hold: one per account, so
// reuse is found across its vaults, and a new account key (a new master
// password) makes every kept digest read as stale.
struct ReuseDigestKey {
    DigestKey key{};
    explicit ReuseDigestKey(CoreContext& context) {
        context.withAccountKey([&](std::span<const std::uint8_t> accountKey) {
            if (accountKey.size() != crypto_kdf_KEYBYTES) throw CoreError::notUnlocked();
            crypto_kdf_derive_from_key(key.data(), key.size(), 1, "pmreuse1", accountKey.data());
        });
    }
    ~ReuseDigestKey() { sodium_memzero(key.data(), key.size()); }
    ReuseDigestKey(const ReuseDigestKey&) = delete;
    ReuseDigestKey& operator=(const ReuseDigestKey&) = delete;
};

// The same in one pass over the rows, with each item's record: fn gets
// the item's fields from its list row.
void forEachJudgedItem(CoreContext& context, const WatchtowerScanner& judge, const DigestKeyCheck& check,
                       const std::function<void(const wire::ItemSummary&, const ScanItem&, const ContentVerdict&)>& fn) {
    context.forEachListedVerdict([&](const wire::ItemSummary& summary, const std::optional<SecretBytes>& kept,
                                     const std::function<const wire::ItemDetail&()>& detail) -> std::optional<SecretBytes> {
        if (summary.deletedAt) return std::nullopt;
        if (kept) {
            if (const auto verdict = decodeVerdict(kept->str(), check)) {
                fn(summary, scanItemFrom(summary), *verdict);
                return std::nullopt;
            }
        }
        struct Wiped {
            ScanItem item;
            ~Wiped() { wipeScanItem(item); }
        } scanned{scanItemFrom(detail())};
        const ContentVerdict verdict = judge.judge(scanned.item);
        fn(summary, scanned.item, verdict);
        return SecretBytes(encodeVerdict(verdict, check));
    });
}

// The verdict on a decrypted item's content; the copies of its secrets made
// for the judge are wiped.
ContentVerdict judgeDetail(const WatchtowerScanner& judge, const wire::ItemDetail& detail) {
    struct Wiped {
        ScanItem item;
        ~Wiped() { wipeScanItem(item); }
    } scanned{scanItemFrom(detail)};
    return judge.judge(scanned.item);
}

// Every listed item outside the trash with the verdict on its content: the
// one kept for its version, else judged now (and kept). Items with a verdict
// kept are not read. fn gets the item's id, vault id and version.
void forEachVerdict(CoreContext& context, const WatchtowerScanner& judge, const DigestKeyCheck& check,
                    const std::function<void(const std::string& itemId, const std::string& vaultId,
                                             std::uint32_t version, const ContentVerdict&)>& fn) {
    context.forEachLiveVerdict(
        [&](const std::string& itemId, const std::string& vaultId, std::uint32_t version, const SecretBytes& kept) {
            const auto verdict = decodeVerdict(kept.str(), check);
            if (!verdict) return false;
            fn(itemId, vaultId, version, *verdict);
            return true;
        },
        [&](const wire::ItemDetail& detail) -> std::optional<SecretBytes> {
            const ContentVerdict verdict = judgeDetail(judge, detail);
            fn(detail.summary.id, detail.summary.vaultId.value_or(std::string()), detail.summary.version, verdict);
            return SecretBytes(encodeVerdict(verdict, check));
        });
}

// The verdicts ListItemHealth keeps, for a writer that holds the items in
// plaintext: one digest key for the judge's whole use.
CoreContext::JudgeVerdictFn makeContentJudge(CoreContext& context, const CoreTools& tools) {
    struct Judge {
        ReuseDigestKey digestKey;
        WatchtowerScanner scanner;
        DigestKeyCheck check;
        Judge(CoreContext& c, const CoreTools& t)
            : digestKey(c), scanner(t.scanOptions(false), &digestKey.key), check(digestKeyCheck(digestKey.key)) {}
    };
    auto judge = std::make_shared<const Judge>(context, tools);
    return [judge](const wire::ItemDetail& detail) -> std::optional<SecretBytes> {
        return SecretBytes(encodeVerdict(judgeDetail(judge->scanner, detail), judge->check));
    };
}

void registerWatchtower(OperationRegistry& registry, CoreContext& context, const std::shared_ptr<CoreTools>& tools) {
    addToolOperation<ops::WatchtowerScan>(registry, [&context, tools](const wire::OptI64& since,
                                                                      const wire::OptBool& checkBreaches) {
        // Reserved for a later scan scope; no caller fills it.
        if (since) throw CoreError::invalidInput<R::unsupportedOptionalArgument>();

        // One item at a time: only the item in hand has its password in memory.
        const ReuseDigestKey digestKey(context);
        WatchtowerScanner scanner(tools->scanOptions(checkBreaches.value_or(false)), &digestKey.key);
        if (checkBreaches.value_or(false)) {
            // The breach check needs every password: each item is read.
            context.forEachListedItem([&](const wire::ItemDetail& detail) {
                struct Wiped {
                    ScanItem item;
                    ~Wiped() { wipeScanItem(item); }
                } scanned{scanItemFrom(detail)};
                scanner.add(scanned.item);
            });
        } else {
            // Items unchanged since their last verdict are judged by it.
            forEachJudgedItem(context, scanner, digestKeyCheck(digestKey.key),
                              [&](const wire::ItemSummary&, const ScanItem& item, const ContentVerdict& verdict) {
                                  scanner.add(item, verdict);
                              });
        }
        HealthReport report = scanner.finish();
        // A lock during the scan wins over its report.
        if (!context.isUnlocked()) throw CoreError::notUnlocked();

        wire::WatchtowerReportDto dto;
        dto.scannedAt = report.scannedAt;
        dto.score = report.score;
        dto.issueCount = report.issueCount;
        dto.counts = std::move(report.counts);
        for (auto& f : report.findings) {
            dto.findings.push_back({std::move(f.itemId), std::move(f.kindCode), std::move(f.severity),
                                    std::move(f.title), std::move(f.detail)});
        }
        return dto;
    });
    // The health checks' data of every listed item outside the trash, from
    // the verdicts kept: an unlock with nothing changed reads no item.
    addToolOperation<ops::ListItemHealth>(registry, [&context, tools]() {
        const ReuseDigestKey digestKey(context);
        const WatchtowerScanner judge(tools->scanOptions(false), &digestKey.key);
        std::vector<wire::ItemHealthDto> out;
        forEachVerdict(context, judge, digestKeyCheck(digestKey.key),
                       [&](const std::string& itemId, const std::string& vaultId, std::uint32_t version,
                           const ContentVerdict& verdict) {
                           wire::ItemHealthDto d;
                           d.itemId = itemId;
                           d.vaultId = vaultId;
                           d.version = version;
                           d.passwordLength = verdict.passwordLength;
                           d.hasTotp = verdict.hasTotp;
                           if (verdict.hasPassword) {
                               d.passwordDigest = files::toHex(std::string_view(
                                   reinterpret_cast<const char*>(verdict.digest.data()), verdict.digest.size()));
                           }
                           d.expiresAtMs = verdict.expiresAtMs;
                           out.push_back(std::move(d));
                       });
        if (!context.isUnlocked()) throw CoreError::notUnlocked();
        return out;
    });
}

}  // namespace

void registerToolOperations(OperationRegistry& registry, CoreContext& context) {
    auto config = CoreToolsConfig::fromEnvironment();
    config.nowMs = [&context] { return context.nowMs(); };
    config.nativeHost = context.nativeHost();
    config.items = std::make_shared<RegistryItemGateway>(registry, context);
    auto tools = std::make_shared<CoreTools>(std::move(config), [&context] { return context.isUnlocked(); });
    // Nothing item-bound or waiting on a tab outlives the keys.
    context.onLocked([tools] { tools->onLock(); });
    context.onShutdown([tools] { tools->shutdown(); });
    registerAppAndNative(registry, tools);
    registerGenerators(registry, tools);
    registerBiometric(registry, context);
    registerWatchtower(registry, context, tools);
    context.setContentJudge([&context, tools] { return makeContentJudge(context, *tools); });
}

}  // namespace pelmora::core::tools
