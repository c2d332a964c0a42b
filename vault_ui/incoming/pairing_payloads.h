#pragma once

// The texts of the set-up and pairing QR codes another device's sync settings
// show, decoded; the set-up page and the sync settings read codes through
// these. Anything that is not exactly one of the two forms decodes to none.

#include <QString>

#include <optional>
#include <variant>

namespace pelmora::ui {

// {"t":"pelmora-bootstrap","v":1,"k":kind, "f","u","n","w","d","i"}.
// An S3 bucket travels as a WebDAV server does (bucket in "f", endpoint with
// its region in "u", key id in "n", secret in "w"); a drive's renewable
// sign-in, with its expiry, in "d".
struct BootstrapPayload {
    QString kind;                        // the backend id, never empty
    std::optional<QString> folder;       // "f": a local path or the Dropbox folder
    std::optional<QString> webdavUrl;    // "u"
    std::optional<QString> webdavUser;   // "n"
    std::optional<QString> webdavPassword; // "w"
    std::optional<QString> dropboxToken; // "d"
    std::optional<QString> vaultId;      // "i"
    bool operator==(const BootstrapPayload&) const = default;

    // None unless the text is such an object; a vault id outside the id
    // alphabet refuses the whole code.
    static std::optional<BootstrapPayload> tryDecode(const QString& text);
};

// {"t":"pelmora-lan","v":1,"h":host,"p":port,"c":pairing code,"k":certificate id}.
struct LanPairingPayload {
    QString host;
    int port = 0;
    QString pairingCode;
    QString certificateId;
    bool operator==(const LanPairingPayload&) const = default;

    static std::optional<LanPairingPayload> tryDecode(const QString& text);
};

using PairingPayload = std::variant<LanPairingPayload, BootstrapPayload>;

// A LAN pairing code when the text is one, else a set-up code, else none.
std::optional<PairingPayload> decodePairingPayload(const QString& text);

// Whether an id from outside (a scanned code, a remote) may be used at all.
bool isSafeId(const QString& id);

} // namespace pelmora::ui
