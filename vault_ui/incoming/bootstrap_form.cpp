/*
 * Collects what was typed or scanned for setting up from sync and turns it into one service
 * request. The public fields are the shared state: setters and apply() fill them, canSubmit()
 * judges them for the chosen destination, and request() copies that destination's fields out.
 * request() does no checking of its own, so canSubmit() has to be asked first. multipleVaultsOf()
 * pulls vault ids out of a failure; one of them can go back into request() as the target.
 */
#include "vault_ui/incoming/bootstrap_form.h"

#include <QRegularExpression>

namespace pelmora::ui {

// apply() compares a set-up code's kind with these same spellings, so both lists have to change
// together. "lan" has no counterpart there, because LAN pairing arrives as its own payload type.
QString destinationWireName(SyncDestination destination)
{
    switch (destination) {
    case SyncDestination::icloud: return QStringLiteral("icloud");
    case SyncDestination::localFolder: return QStringLiteral("local_folder");
    case SyncDestination::webdav: return QStringLiteral("webdav");
    case SyncDestination::dropbox: return QStringLiteral("dropbox");
    case SyncDestination::lan: return QStringLiteral("lan");
    case SyncDestination::s3: return QStringLiteral("s3");
    case SyncDestination::oneDrive: return QStringLiteral("onedrive");
    }
    return {};
}

bool BootstrapForm::canSubmit() const
{
    if (busy || masterPassword.isEmpty())
        return false;
    switch (destination) {
    case SyncDestination::icloud: return icloudContainer.has_value() && !icloudContainer->isEmpty();
    case SyncDestination::localFolder: return !folderPath.isEmpty();
    case SyncDestination::webdav: return !webdavUrl.isEmpty() && !webdavUser.isEmpty() && !webdavPassword.isEmpty();
    case SyncDestination::dropbox: return !dropboxToken.isEmpty();
    case SyncDestination::lan:
        // Presence is enough here: apply() sets all four together from a decoded code, and the
        // decoder has already refused empty texts and ports outside 1 to 65535.
        return lanHost.has_value() && lanPort.has_value() && lanCertificateId.has_value() && lanPairingCode.has_value();
    case SyncDestination::s3:
    case SyncDestination::oneDrive: return carriesEnough();
    }
    return false;
}

bool BootstrapForm::carriesEnough() const
{
    if (!carried)
        return false;
    // The decoder turns empty strings into absent fields, so a code with "w":"" has no
    // webdavPassword and fails this test.
    if (destination == SyncDestination::s3)
        return carried->folder && carried->webdavUrl && carried->webdavUser && carried->webdavPassword;
    return destination == SyncDestination::oneDrive && carried->dropboxToken.has_value();
}

BootstrapFromSyncArgs BootstrapForm::request(const std::optional<QString>& target) const
{
    BootstrapFromSyncArgs a;
    a.provider = destinationWireName(destination);
    switch (destination) {
    case SyncDestination::icloud: a.folder = icloudContainer; break;
    case SyncDestination::localFolder: a.folder = folderPath; break;
    case SyncDestination::webdav:
        a.webdavUrl = webdavUrl;
        a.webdavUser = webdavUser;
        a.webdavPassword = webdavPassword;
        break;
    case SyncDestination::dropbox:
        a.dropboxToken = dropboxToken;
        a.folder = dropboxFolder;
        break;
    case SyncDestination::lan:
        a.lanHost = lanHost;
        a.lanPort = lanPort;
        a.lanPairingCode = lanPairingCode;
        a.lanCertificateId = lanCertificateId;
        break;
    case SyncDestination::s3:
        // request() can be called without a scanned code; reading an empty optional would be
        // undefined, so the fields then stay unset.
        if (carried) {
            a.folder = carried->folder;
            a.webdavUrl = carried->webdavUrl;
            a.webdavUser = carried->webdavUser;
            a.webdavPassword = carried->webdavPassword;
        }
        break;
    case SyncDestination::oneDrive:
        if (carried)
            a.dropboxToken = carried->dropboxToken;
        break;
    }
    a.masterPassword = masterPassword;
    // Presence decides, not content: a target holding an empty string still replaces the scanned
    // id.
    a.targetVaultId = target ? target : targetVaultId;
    return a;
}

BootstrapForm::ScanOutcome BootstrapForm::apply(const PairingPayload& payload)
{
    if (const auto* lan = std::get_if<LanPairingPayload>(&payload)) {
        destination = SyncDestination::lan;
        lanHost = lan->host;
        lanPort = lan->port;
        lanPairingCode = lan->pairingCode;
        lanCertificateId = lan->certificateId;
        return ScanOutcome::filled;
    }
    const auto& setup = std::get<BootstrapPayload>(payload);
    // Runs before the kind is looked at, and a code without an id clears the one from an earlier
    // scan.
    targetVaultId = setup.vaultId;
    if (setup.kind == QLatin1String("icloud")) {
        destination = SyncDestination::icloud;
    } else if (setup.kind == QLatin1String("local_folder")) {
        destination = SyncDestination::localFolder;
        // A folder missing from the code empties the field, so canSubmit() refuses instead of
        // sending the text left from before.
        folderPath = setup.folder.value_or(QString());
    } else if (setup.kind == QLatin1String("webdav")) {
        destination = SyncDestination::webdav;
        webdavUrl = setup.webdavUrl.value_or(QString());
        webdavUser = setup.webdavUser.value_or(QString());
        webdavPassword = setup.webdavPassword.value_or(QString());
    } else if (setup.kind == QLatin1String("dropbox")) {
        destination = SyncDestination::dropbox;
        dropboxToken = setup.dropboxToken.value_or(QString());
        dropboxFolder = setup.folder;
    } else if (setup.kind == QLatin1String("s3")) {
        destination = SyncDestination::s3;
        // Kept whole and unchecked: the outcome is filled even when details are missing, and
        // carriesEnough() decides later.
        carried = setup;
    } else if (setup.kind == QLatin1String("onedrive")) {
        destination = SyncDestination::oneDrive;
        carried = setup;
    } else {
        return ScanOutcome::unsupportedKind;
    }
    return ScanOutcome::filled;
}

std::optional<QStringList> multipleVaultsOf(const CoreFailure& failure)
{
    if (!failure.is(wire::ReasonId::multipleVaults) || failure.args.isEmpty())
        return std::nullopt;
    // With "a1,b2 (remote)" the capture stops at the space and gives "a1,b2", hence two ids; "a1,
    // b2" gives "a1," and so only a1.
    static const QRegularExpression list(QStringLiteral("^([A-Za-z0-9_,-]+)"));
    const QRegularExpressionMatch m = list.match(failure.args.front());
    if (!m.hasMatch())
        return std::nullopt;
    QStringList ids;
    for (const QString& part : m.captured(1).split(QLatin1Char(','))) {
        const QString id = part.trimmed();
        // Longer than an id may be: not an id the core could have named.
        if (!id.isEmpty() && isSafeId(id))
            ids << id;
    }
    // May be an empty list, for example from "," alone, which differs from the none returned for
    // other failures.
    return ids;
}

} // namespace pelmora::ui
