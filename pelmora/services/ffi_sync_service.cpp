/*
 * Carries the application's sync operations to the vault core and brings the answers back as
 * application models. Each method follows one path: convert the Qt arguments to the bridge's
 * types, start a single bridge call, await it, then convert the record that comes back. The object
 * holds no sync state of its own, so status and results are asked of the core each time. Members
 * are read before the await and only locals after it. A failed call leaves as an exception from
 * the co_await, except in testWebDavConnection, which turns it into false.
 */
#include "pelmora/services/ffi_sync_service.h"

#include "pelmora/bridge_generated/api/sync.h"
#include "pelmora/services/bridge_text.h"

#include "bridge_wire/wipe.h"

namespace pelmora {

using bridgetext::qt;
using bridgetext::utf8;

namespace {

// Shared by startLanServer and lanServerStatus, so both describe the server in the same form. The
// initialiser is positional: the last three values are all text, and reordering them would compile
// and mix them up.
LanServerInfo lanInfo(const wire::LanServerInfoDto& dto)
{
    return LanServerInfo{dto.running, dto.port, qt(dto.pairingCode), qt(dto.certificateId), qt(dto.host)};
}

// A secret handed to the bridge: the copy is wiped once the call is sent.
std::string secretText(const QString& s) { return s.toStdString(); }

} // namespace

// Positional too: after the enabled flag come six texts in a row, so a field added to or moved in
// SyncStatus must be matched here by hand; the compiler would not notice two swapped texts.
SyncStatus syncStatusFromDto(const wire::SyncStatusDto& dto)
{
    return SyncStatus{dto.enabled,         qt(dto.provider),       qt(dto.folder),     qt(dto.webdavUrl),
                      qt(dto.webdavUser), qt(dto.conflictPolicy), qt(dto.deviceId)};
}

// Used for a plain sync and for one with decisions, so callers read both results alike. Counters
// are taken over as they are, while times go from millisecond counts to local date-times.
SyncRunResult syncRunResultFromDto(const wire::SyncLogDto& dto)
{
    SyncRunResult r;
    r.startedAt = localDateTimeFromMs(dto.startedAt);
    r.finishedAt = localDateTimeFromMs(dto.finishedAt);
    r.uploaded = dto.uploaded;
    r.downloaded = dto.downloaded;
    r.localTrashed = dto.localTrashed;
    r.remoteTrashed = dto.remoteTrashed;
    r.autoResolved = dto.autoResolved;
    r.pendingCount = dto.pendingCount;
    for (const auto& m : dto.messages)
        r.messages.append(qt(m));
    // One entry per conflict still pending, in the core's order. The item id kept here is what a
    // caller needs to name the item in a later syncNowWithDecisions.
    for (const auto& p : dto.pending)
        r.pending.append(PendingConflict{qt(p.itemId), localDateTimeFromMs(p.localUpdatedAt),
                                         localDateTimeFromMs(p.remoteUpdatedAt), p.localVersion, p.remoteVersion});
    r.noChanges = dto.noChanges;
    return r;
}

QCoro::Task<SyncStatus> FfiSyncService::status()
{
    QCoro::Task<wire::SyncStatusDto> call = bridge::getSyncStatus(*bridge_);
    const wire::SyncStatusDto dto = co_await call;
    co_return syncStatusFromDto(dto);
}

QCoro::Task<SyncRunResult> FfiSyncService::syncNow()
{
    QCoro::Task<wire::SyncLogDto> call = bridge::syncNow(*bridge_);
    const wire::SyncLogDto dto = co_await call;
    co_return syncRunResultFromDto(dto);
}

// Each decision is an item id and the side chosen for it. Both are passed on as given: order and
// duplicates are kept, and an unknown side is not caught here. An empty list still makes the call,
// with no pairs.
QCoro::Task<SyncRunResult> FfiSyncService::syncNowWithDecisions(SyncDecisionList decisions)
{
    std::vector<wire::SyncDecision> pairs;
    pairs.reserve(decisions.size());
    for (const auto& [id, side] : decisions)
        pairs.emplace_back(utf8(id), utf8(side));
    // The vector is moved into the call, so pairs must not be read after this line.
    QCoro::Task<wire::SyncLogDto> call = bridge::syncNowWithDecisions(*bridge_, std::move(pairs));
    const wire::SyncLogDto dto = co_await call;
    co_return syncRunResultFromDto(dto);
}

QCoro::Task<void> FfiSyncService::disable()
{
    QCoro::Task<void> call = bridge::disableSync(*bridge_);
    co_await call;
}

QCoro::Task<BootstrapExport> FfiSyncService::exportBootstrapPayload()
{
    QCoro::Task<wire::BootstrapPayloadDto> call = bridge::exportBootstrapPayload(*bridge_);
    // Not const, unlike the other records in these methods, because the wipe below overwrites it.
    wire::BootstrapPayloadDto dto = co_await call;
    BootstrapExport out{qt(dto.kind),          qt(dto.folder),       qt(dto.webdavUrl), qt(dto.webdavUser),
                        qt(dto.webdavPassword), qt(dto.dropboxToken), qt(dto.vaultId)};
    // Has to follow the conversions above, which read the record's texts; wiping first would
    // export blanked values. The WebDAV password and the Dropbox token live on in the returned
    // model, which is then the caller's to look after.
    wire::wipe(dto);
    co_return out;
}

QCoro::Task<void> FfiSyncService::configureLocalFolder(QString folder, std::optional<QString> conflictPolicy)
{
    QCoro::Task<void> call = bridge::configureLocalSync(*bridge_, utf8(folder), utf8(conflictPolicy));
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureIcloud(QString containerPath, std::optional<QString> conflictPolicy)
{
    QCoro::Task<void> call = bridge::configureIcloudSync(*bridge_, utf8(containerPath), utf8(conflictPolicy));
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureWebDav(QString url, QString user, std::optional<QString> password,
                                                  std::optional<QString> conflictPolicy)
{
    // secretText takes no optional, so the password is unwrapped by hand. This keeps two cases
    // apart: no password reaches the core as nullopt, an empty one as an empty string.
    std::optional<std::string> secret;
    if (password)
        secret = secretText(*password);
    QCoro::Task<void> call =
        bridge::configureWebdavSync(*bridge_, utf8(url), utf8(user), std::move(secret), utf8(conflictPolicy));
    co_await call;
}

// Answers whether the call ended without an exception. Whatever is thrown gives false, so an
// unreachable server and a refused password look the same to the caller, and the reason is lost.
QCoro::Task<bool> FfiSyncService::testWebDavConnection(QString url, QString user, QString password)
{
    bool ok = true;
    try {
        // The task is created inside the try, so a failure while converting the arguments or
        // starting the call also ends as false, not just one raised at the await.
        QCoro::Task<void> call = bridge::testWebdavConnection(*bridge_, utf8(url), utf8(user), secretText(password));
        co_await call;
    } catch (...) {
        ok = false;
    }
    co_return ok;
}

// The port is already a 16-bit unsigned number and needs no range check. The host and certificate
// id go as plain text, the pairing code through secretText.
QCoro::Task<void> FfiSyncService::configureLanSync(QString host, quint16 port, QString certificateId,
                                                   QString pairingCode, std::optional<QString> conflictPolicy)
{
    QCoro::Task<void> call = bridge::configureLanSync(*bridge_, utf8(host), port, utf8(certificateId),
                                                      secretText(pairingCode), utf8(conflictPolicy));
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureDropbox(QString accessToken, std::optional<QString> folder,
                                                   std::optional<QString> conflictPolicy)
{
    QCoro::Task<void> call =
        bridge::configureDropbox(*bridge_, secretText(accessToken), utf8(folder), utf8(conflictPolicy));
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureOneDrive(QString accessToken, std::optional<QString> oauthExtra,
                                                    std::optional<QString> conflictPolicy)
{
    QCoro::Task<void> call =
        bridge::configureOnedrive(*bridge_, secretText(accessToken), utf8(oauthExtra), utf8(conflictPolicy));
    co_await call;
}

// Of the two key parts only secretKey is handled as a secret; the access key id goes as ordinary
// text. The order matters, since bucket, region and both keys are all strings to the compiler.
QCoro::Task<void> FfiSyncService::configureS3(QString bucket, QString region, QString accessKeyId, QString secretKey,
                                              std::optional<QString> endpoint, std::optional<QString> conflictPolicy)
{
    QCoro::Task<void> call = bridge::configureS3(*bridge_, utf8(bucket), utf8(region), utf8(accessKeyId),
                                                 secretText(secretKey), utf8(endpoint), utf8(conflictPolicy));
    co_await call;
}

QCoro::Task<QString> FfiSyncService::dropboxOauthStart()
{
    QCoro::Task<std::string> call = bridge::dropboxOauthStart(*bridge_);
    const std::string url = co_await call;
    co_return qt(url);
}

QCoro::Task<QString> FfiSyncService::dropboxOauthWait()
{
    QCoro::Task<std::string> call = bridge::dropboxOauthWait(*bridge_);
    const std::string token = co_await call;
    co_return qt(token);
}

// Code and error are both optional, and nothing here demands exactly one of them: whatever
// combination arrives is passed on with the state, and the core decides. A successful call answers
// with a text just as dropboxOauthWait does.
QCoro::Task<QString> FfiSyncService::dropboxOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state)
{
    QCoro::Task<std::string> call = bridge::dropboxOauthSubmitCode(*bridge_, utf8(code), utf8(error), utf8(state));
    const std::string token = co_await call;
    co_return qt(token);
}

QCoro::Task<void> FfiSyncService::dropboxOauthCancel()
{
    QCoro::Task<void> call = bridge::dropboxOauthCancel(*bridge_);
    co_await call;
}

QCoro::Task<QString> FfiSyncService::oneDriveOauthStart()
{
    QCoro::Task<std::string> call = bridge::onedriveOauthStart(*bridge_);
    const std::string url = co_await call;
    co_return qt(url);
}

// Answers with two texts where the Dropbox counterpart gives one. Their order is the core's, and
// oneDriveOauthSubmitCode keeps the same order, so callers can treat both results alike.
QCoro::Task<std::pair<QString, QString>> FfiSyncService::oneDriveOauthWait()
{
    QCoro::Task<wire::OnedriveTokenPair> call = bridge::onedriveOauthWait(*bridge_);
    const wire::OnedriveTokenPair pair = co_await call;
    co_return std::pair<QString, QString>(qt(pair.first), qt(pair.second));
}

QCoro::Task<std::pair<QString, QString>> FfiSyncService::oneDriveOauthSubmitCode(std::optional<QString> code, std::optional<QString> error, QString state)
{
    QCoro::Task<wire::OnedriveTokenPair> call =
        bridge::onedriveOauthSubmitCode(*bridge_, utf8(code), utf8(error), utf8(state));
    const wire::OnedriveTokenPair pair = co_await call;
    co_return std::pair<QString, QString>(qt(pair.first), qt(pair.second));
}

QCoro::Task<void> FfiSyncService::oneDriveOauthCancel()
{
    QCoro::Task<void> call = bridge::onedriveOauthCancel(*bridge_);
    co_await call;
}

// The answer already describes the server, in the form lanServerStatus gives, so no second call is
// needed to learn the port or pairing code.
QCoro::Task<LanServerInfo> FfiSyncService::startLanServer(QString folder)
{
    QCoro::Task<wire::LanServerInfoDto> call = bridge::startLanSyncServer(*bridge_, utf8(folder));
    const wire::LanServerInfoDto dto = co_await call;
    co_return lanInfo(dto);
}

// Brings back no server description; a caller that wants the state afterwards has to ask
// lanServerStatus.
QCoro::Task<void> FfiSyncService::stopLanServer()
{
    QCoro::Task<void> call = bridge::stopLanSyncServer(*bridge_);
    co_await call;
}

QCoro::Task<LanServerInfo> FfiSyncService::lanServerStatus()
{
    QCoro::Task<wire::LanServerInfoDto> call = bridge::lanSyncServerStatus(*bridge_);
    const wire::LanServerInfoDto dto = co_await call;
    co_return lanInfo(dto);
}

QCoro::Task<void> FfiSyncService::closeLanPairing()
{
    QCoro::Task<void> call = bridge::closeLanPairing(*bridge_);
    co_await call;
}

} // namespace pelmora
