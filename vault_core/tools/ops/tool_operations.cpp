// The tools' operations as the core's dispatcher serves them.
#include "runtime/tool_operations.h"

#include <memory>

#include <sodium.h>

#include "biometric_key.h"
#include "core_error.h"
#include "core_tools.h"
#include "bridge_generated/wire/codec.h"
#include "bridge_generated/wire/records.h"
#include "ops/scan_items.h"
#include "ops/wire_io.h"
#include "password_generator.h"
#include "password_strength.h"
#include "tool_error.h"

namespace pelmora::core::tools {
namespace {

using wire_io::Reader;
using wire_io::Writer;

// Function ids: the alphabetical rank of each operation's name.
constexpr std::int32_t kDisableBiometricUnlock = 29;
constexpr std::int32_t kEnableBiometricUnlock = 37;
constexpr std::int32_t kEnqueueAutofill = 39;
constexpr std::int32_t kEvaluatePassword = 40;
constexpr std::int32_t kGeneratePassphrase = 45;
constexpr std::int32_t kGeneratePassword = 46;
constexpr std::int32_t kGenerateTotp = 47;
constexpr std::int32_t kIsBiometricEnabled = 62;
constexpr std::int32_t kPing = 90;
constexpr std::int32_t kPollPendingCliConfirm = 91;
constexpr std::int32_t kPushLockState = 94;
constexpr std::int32_t kRequestActiveTabOrigin = 101;
constexpr std::int32_t kResolveCliConfirm = 104;
constexpr std::int32_t kStartNativeSocket = 121;
constexpr std::int32_t kUnlockWithBiometric = 130;
constexpr std::int32_t kVersionInfo = 137;
constexpr std::int32_t kWatchtowerScan = 138;

// The account record's entry holding the biometric wrap (base64).
constexpr const char* kBiometricRecord = "biometric_wrap";
// The wrap lives inside this account's record, so the account is its binding.
constexpr std::string_view kBiometricBinding = "account";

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

// Tool errors leave as the core's error of the same kind.
OperationRegistry::Handler guarded(std::function<std::string(Reader&)> body) {
    return [body = std::move(body)](std::string_view request) {
        Reader reader(request);
        try {
            return body(reader);
        } catch (const ToolError& e) {
            throw CoreError(coreKind(e.kind()), e.what());
        }
    };
}

void wipe(std::string& s) {
    sodium_memzero(s.data(), s.size());
}

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::vector<std::uint8_t> fromBase64(const std::string& text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw CoreError::corrupted("the stored biometric key is damaged");
    }
    out.resize(len);
    return out;
}

void registerAppAndNative(OperationRegistry& registry, const std::shared_ptr<CoreTools>& tools) {
    registry.add(kPing, "ping", false, guarded([tools](Reader& r) {
        return Writer().string(tools->ping(r.readString())).take();
    }));
    registry.add(kVersionInfo, "version_info", false, guarded([tools](Reader&) {
        const auto v = tools->versionInfo();
        return Writer().string(v.version).string(v.build).string(v.sodium).string(v.openssl).string(v.curl).take();
    }));
    registry.add(kPushLockState, "push_lock_state", false, guarded([tools](Reader& r) {
        tools->pushLockState(r.readBool());
        return std::string();
    }));
    registry.add(kPollPendingCliConfirm, "poll_pending_cli_confirm", false, guarded([tools](Reader&) {
        Writer w;
        if (const auto request = tools->pollPendingCliConfirm()) {
            w.u8(1).u64(request->id).string(request->action).string(request->summary);
        } else {
            w.absent();
        }
        return w.take();
    }));
    registry.add(kResolveCliConfirm, "resolve_cli_confirm", false, guarded([tools](Reader& r) {
        const auto id = r.readU64();
        tools->resolveCliConfirm(id, r.readBool());
        return std::string();
    }));
    registry.add(kStartNativeSocket, "start_native_socket", true, guarded([tools](Reader&) {
        tools->startNativeSocket();
        return std::string();
    }));
    registry.add(kRequestActiveTabOrigin, "request_active_tab_origin", false, guarded([tools](Reader& r) {
        std::optional<std::string> browser;
        if (r.readPresence()) browser = r.readString();
        const auto waitMs = r.readU32();
        return Writer().optionalString(tools->requestActiveTabOrigin(browser, waitMs)).take();
    }));
    registry.add(kEnqueueAutofill, "enqueue_autofill", true, guarded([tools](Reader& r) {
        const auto itemId = r.readString();
        const auto url = r.readString();
        return Writer().string(tools->enqueueAutofill(itemId, url)).take();
    }));
}

void registerGenerators(OperationRegistry& registry, const std::shared_ptr<CoreTools>& tools) {
    registry.add(kGeneratePassword, "generate_password", true, guarded([](Reader& r) {
        PasswordOptions o;
        o.length = r.readU32();
        o.lowercase = r.readBool();
        o.uppercase = r.readBool();
        o.digits = r.readBool();
        o.symbols = r.readBool();
        o.avoidAmbiguous = r.readBool();
        if (r.readPresence()) o.customCharset = r.readString();
        auto out = generatePassword(o);
        auto reply = Writer().string(out.text).f64(out.entropyBits).take();
        wipe(out.text);
        return reply;
    }));
    registry.add(kGeneratePassphrase, "generate_passphrase", true, guarded([](Reader& r) {
        PassphraseOptions o;
        o.wordCount = r.readU32();
        o.separator = r.readString();
        o.capitalize = r.readBool();
        o.includeNumber = r.readBool();
        auto out = generatePassphrase(o);
        auto reply = Writer().string(out.text).f64(out.entropyBits).take();
        wipe(out.text);
        return reply;
    }));
    registry.add(kEvaluatePassword, "evaluate_password", true, guarded([](Reader& r) {
        auto password = r.readString();
        const auto result = evaluatePassword(password);
        wipe(password);
        Writer w;
        w.u8(result.score).f64(result.guessesLog10).optionalString(result.warning);
        w.u32(static_cast<std::uint32_t>(result.suggestions.size()));
        for (const auto& s : result.suggestions) w.string(s);
        return w.take();
    }));
    registry.add(kGenerateTotp, "generate_totp", true, guarded([tools](Reader& r) {
        auto setting = r.readString();
        r.readAbsentOption();
        TotpCode code;
        try {
            code = tools->generateTotp(setting);
        } catch (...) {
            wipe(setting);
            throw;
        }
        wipe(setting);
        return Writer().string(code.code).u32(code.secondsRemaining).u32(code.period).u32(code.digits).take();
    }));
}

void registerBiometric(OperationRegistry& registry, CoreContext& context) {
    registry.add(kEnableBiometricUnlock, "enable_biometric_unlock", true, guarded([&context](Reader& r) {
        r.readAbsentOption();
        std::optional<BiometricEnrollment> enrollment;
        context.withAccountKey([&](std::span<const std::uint8_t> key) {
            const SecureBytes accountKey(key.data(), key.size());
            enrollment = enrollBiometric(accountKey, kBiometricBinding);
        });
        // A new enrolment replaces the previous wrap, which voids its secret.
        context.setAccountExtension(kBiometricRecord, toBase64(enrollment->wrapped));
        auto reply = Writer().string(enrollment->unlockSecret).string("v1").take();
        wipe(enrollment->unlockSecret);
        return reply;
    }));
    registry.add(kDisableBiometricUnlock, "disable_biometric_unlock", true, guarded([&context](Reader& r) {
        r.readAbsentOption();
        if (context.accountExtension(kBiometricRecord)) context.setAccountExtension(kBiometricRecord, std::nullopt);
        return std::string();
    }));
    registry.add(kIsBiometricEnabled, "is_biometric_enabled", true, guarded([&context](Reader& r) {
        r.readAbsentOption();
        return Writer().boolean(context.accountExtension(kBiometricRecord).has_value()).take();
    }));
    registry.add(kUnlockWithBiometric, "unlock_with_biometric", true, guarded([&context](Reader& r) {
        auto secret = r.readString();
        r.readAbsentOption();
        const auto stored = context.accountExtension(kBiometricRecord);
        if (!stored) {
            wipe(secret);
            throw CoreError::notFound("biometric unlock is not enabled");
        }
        try {
            const auto accountKey = unwrapWithBiometricSecret(secret, fromBase64(*stored), kBiometricBinding);
            wipe(secret);
            context.unlockWithAccountKey(std::span<const std::uint8_t>(accountKey.data(), accountKey.size()));
        } catch (...) {
            wipe(secret);
            throw;
        }
        return std::string();
    }));
}

void registerWatchtower(OperationRegistry& registry, CoreContext& context, const std::shared_ptr<CoreTools>& tools) {
    registry.add(kWatchtowerScan, "watchtower_scan", true, guarded([&context, tools](Reader& r) {
        r.readAbsentOption();
        const bool checkBreaches = r.readPresence() && r.readBool();

        std::vector<ScanItem> items;
        context.forEachActiveItem([&](const wire::ItemDetail& detail) { items.push_back(scanItemFrom(detail)); });
        HealthReport report;
        try {
            report = tools->watchtowerScan(items, checkBreaches);
        } catch (...) {
            for (auto& item : items) wipeScanItem(item);
            throw;
        }
        for (auto& item : items) wipeScanItem(item);

        wire::WatchtowerReportDto dto;
        dto.scannedAt = report.scannedAt;
        dto.score = report.score;
        dto.issueCount = report.issueCount;
        dto.counts = std::move(report.counts);
        for (auto& f : report.findings) {
            dto.findings.push_back({std::move(f.itemId), std::move(f.kindCode), std::move(f.severity),
                                    std::move(f.title), std::move(f.detail)});
        }
        const auto bytes = wire::encodeToBytes(dto);
        return std::string(bytes.begin(), bytes.end());
    }));
}

}  // namespace

void registerToolOperations(OperationRegistry& registry, CoreContext& context) {
    auto config = CoreToolsConfig::fromEnvironment();
    config.nowMs = [&context] { return context.nowMs(); };
    auto tools = std::make_shared<CoreTools>(std::move(config), [&context] { return context.isUnlocked(); });
    registerAppAndNative(registry, tools);
    registerGenerators(registry, tools);
    registerBiometric(registry, context);
    registerWatchtower(registry, context, tools);
}

}  // namespace pelmora::core::tools
