// Records of the sync operations: status, runs, decisions, set-up of another
// device, backend secrets and this computer as a LAN sync source.
#pragma once

#include "bridge_wire/wire_types.h"

namespace pelmora::wire {


// One conflict decision: an item id and the side chosen, "local" or "remote".
using SyncDecision = std::pair<std::string, std::string>;
// The OneDrive hand-shake's result: the access token, then `oauthExtra`.
using OnedriveTokenPair = std::pair<std::string, std::string>;

struct SyncStatusDto {
    bool enabled = false;
    OptString provider; // "local_folder", "webdav", "lan", "icloud", "dropbox", "onedrive", "s3"
    OptString folder;
    OptString webdavUrl;
    OptString webdavUser;
    OptString conflictPolicy; // "lww" or "ask"
    std::string deviceId;
    bool operator==(const SyncStatusDto&) const = default;
};

// One item changed on both sides.
struct PendingConflictDto {
    std::string itemId;
    std::string auxText;
    std::int64_t localUpdatedAt = 0;
    std::int64_t remoteUpdatedAt = 0;
    std::uint32_t localVersion = 0;
    std::uint32_t remoteVersion = 0;
    bool operator==(const PendingConflictDto&) const = default;
};

// The outcome of one sync run.
struct SyncLogDto {
    std::int64_t startedAt = 0;
    std::int64_t finishedAt = 0;
    std::uint32_t uploaded = 0;
    std::uint32_t downloaded = 0;
    std::uint32_t localTrashed = 0;
    std::uint32_t remoteTrashed = 0;
    std::uint32_t autoResolved = 0;
    std::uint32_t pendingCount = 0;
    std::vector<std::string> messages;
    std::vector<PendingConflictDto> pending;
    bool noChanges = false;
    bool operator==(const SyncLogDto&) const = default;
};

// Everything another device needs to join this sync set-up.
struct BootstrapPayloadDto {
    std::string kind;
    OptString folder;
    OptString webdavUrl;
    OptString webdavUser;
    OptString webdavPassword;
    OptString dropboxToken;
    OptString vaultId;
    bool operator==(const BootstrapPayloadDto&) const = default;
};

struct BootstrapResult {
    std::string auxText1; // how many keyrings at the destination were passed over, in decimal
    std::string auxText2;
    bool operator==(const BootstrapResult&) const = default;
};

// The secrets of bootstrapVaultFromSync: two texts the client holds, then four
// options it always leaves absent.
struct SyncSecrets {
    OptString webdavPassword;
    OptString dropboxToken;
    Reserved reserved3;
    Reserved reserved4;
    Reserved reserved5;
    Reserved reserved6;
    bool operator==(const SyncSecrets&) const = default;
};

// This computer as a LAN sync source.
struct LanServerInfoDto {
    bool running = false;
    std::uint16_t port = 0;
    std::string pairingCode;
    std::string certificateId;
    std::string host; // empty when no usable address exists
    bool operator==(const LanServerInfoDto&) const = default;
};

template<>
struct RecordTraits<SyncStatusDto> {
    static constexpr std::string_view name = "SyncStatusDto";
    static constexpr auto fields = std::tuple{
        field("enabled", &SyncStatusDto::enabled),
        field("provider", &SyncStatusDto::provider),
        field("folder", &SyncStatusDto::folder),
        field("webdavUrl", &SyncStatusDto::webdavUrl),
        field("webdavUser", &SyncStatusDto::webdavUser),
        field("conflictPolicy", &SyncStatusDto::conflictPolicy),
        field("deviceId", &SyncStatusDto::deviceId),
    };
};

template<>
struct RecordTraits<PendingConflictDto> {
    static constexpr std::string_view name = "PendingConflictDto";
    static constexpr auto fields = std::tuple{
        field("itemId", &PendingConflictDto::itemId),
        field("auxText", &PendingConflictDto::auxText),
        field("localUpdatedAt", &PendingConflictDto::localUpdatedAt),
        field("remoteUpdatedAt", &PendingConflictDto::remoteUpdatedAt),
        field("localVersion", &PendingConflictDto::localVersion),
        field("remoteVersion", &PendingConflictDto::remoteVersion),
    };
};

template<>
struct RecordTraits<SyncLogDto> {
    static constexpr std::string_view name = "SyncLogDto";
    static constexpr auto fields = std::tuple{
        field("startedAt", &SyncLogDto::startedAt),
        field("finishedAt", &SyncLogDto::finishedAt),
        field("uploaded", &SyncLogDto::uploaded),
        field("downloaded", &SyncLogDto::downloaded),
        field("localTrashed", &SyncLogDto::localTrashed),
        field("remoteTrashed", &SyncLogDto::remoteTrashed),
        field("autoResolved", &SyncLogDto::autoResolved),
        field("pendingCount", &SyncLogDto::pendingCount),
        field("messages", &SyncLogDto::messages),
        field("pending", &SyncLogDto::pending),
        field("noChanges", &SyncLogDto::noChanges),
    };
};

template<>
struct RecordTraits<BootstrapPayloadDto> {
    static constexpr std::string_view name = "BootstrapPayloadDto";
    static constexpr auto fields = std::tuple{
        field("kind", &BootstrapPayloadDto::kind),
        field("folder", &BootstrapPayloadDto::folder),
        field("webdavUrl", &BootstrapPayloadDto::webdavUrl),
        field("webdavUser", &BootstrapPayloadDto::webdavUser),
        field("webdavPassword", &BootstrapPayloadDto::webdavPassword),
        field("dropboxToken", &BootstrapPayloadDto::dropboxToken),
        field("vaultId", &BootstrapPayloadDto::vaultId),
    };
};

template<>
struct RecordTraits<BootstrapResult> {
    static constexpr std::string_view name = "BootstrapResult";
    static constexpr auto fields = std::tuple{field("auxText1", &BootstrapResult::auxText1),
                                              field("auxText2", &BootstrapResult::auxText2)};
};

template<>
struct RecordTraits<SyncSecrets> {
    static constexpr std::string_view name = "SyncSecrets";
    static constexpr auto fields = std::tuple{
        field("webdavPassword", &SyncSecrets::webdavPassword),
        field("dropboxToken", &SyncSecrets::dropboxToken),
        field("reserved3", &SyncSecrets::reserved3),
        field("reserved4", &SyncSecrets::reserved4),
        field("reserved5", &SyncSecrets::reserved5),
        field("reserved6", &SyncSecrets::reserved6),
    };
};

template<>
struct RecordTraits<LanServerInfoDto> {
    static constexpr std::string_view name = "LanServerInfoDto";
    static constexpr auto fields = std::tuple{
        field("running", &LanServerInfoDto::running),
        field("port", &LanServerInfoDto::port),
        field("pairingCode", &LanServerInfoDto::pairingCode),
        field("certificateId", &LanServerInfoDto::certificateId),
        field("host", &LanServerInfoDto::host),
    };
};

} // namespace pelmora::wire
