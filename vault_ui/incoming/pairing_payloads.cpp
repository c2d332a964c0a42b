/*
 * Decodes the text of a QR code into a LAN pairing or a set-up payload, refusing it as a whole
 * when a required part is wrong. decodePairingPayload() tries the two tryDecode() functions in
 * turn; both start with objectOf(), which checks the type mark and version, and then read single
 * fields through the text helpers. No state is kept between calls.
 */
#include "vault_ui/incoming/pairing_payloads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace pelmora::ui {

namespace {

// The type mark has to be settled before any field is read, since the same key differs by form:
// "k" is the kind in a set-up code and the certificate id in a LAN code.
std::optional<QJsonObject> objectOf(const QString& text, const char* type)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QStringLiteral("v"));
    // 1 exactly: 1.5 or "1" is another format.
    if (o.value(QStringLiteral("t")) != QJsonValue(QString::fromLatin1(type)) || !version.isDouble() ||
        version.toDouble() != 1.0)
        return std::nullopt;
    return o;
}

// Keeps an empty string apart from a missing or non-string value; callers that need content test
// for emptiness themselves.
std::optional<QString> textOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QString::fromLatin1(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// An optional field: taken when a non-empty string, absent otherwise.
std::optional<QString> optionalTextOf(const QJsonObject& o, const char* key)
{
    // A value of the wrong type counts as absent and does not refuse the code: "f":5 gives no
    // folder.
    std::optional<QString> v = textOf(o, key);
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}

} // namespace

bool isSafeId(const QString& id)
{
    // The length counts as well as the alphabet: an empty id and one of 65 letters both fail, as
    // does "a/b". The pattern is compiled once and reused.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

std::optional<BootstrapPayload> BootstrapPayload::tryDecode(const QString& text)
{
    const std::optional<QJsonObject> o = objectOf(text, "pelmora-bootstrap");
    if (!o)
        return std::nullopt;
    BootstrapPayload p;
    const std::optional<QString> kind = textOf(*o, "k");
    if (!kind || kind->isEmpty())
        return std::nullopt;
    p.kind = *kind;
    p.folder = optionalTextOf(*o, "f");
    p.webdavUrl = optionalTextOf(*o, "u");
    p.webdavUser = optionalTextOf(*o, "n");
    p.webdavPassword = optionalTextOf(*o, "w");
    p.dropboxToken = optionalTextOf(*o, "d");
    p.vaultId = optionalTextOf(*o, "i");
    // An empty "i" is already absent here and passes; one such as "a/b" refuses the entire code
    // rather than dropping the id.
    if (p.vaultId && !isSafeId(*p.vaultId))
        return std::nullopt;
    return p;
}

std::optional<LanPairingPayload> LanPairingPayload::tryDecode(const QString& text)
{
    const std::optional<QJsonObject> o = objectOf(text, "pelmora-lan");
    if (!o)
        return std::nullopt;
    LanPairingPayload p;
    const std::optional<QString> host = textOf(*o, "h");
    const std::optional<QString> code = textOf(*o, "c");
    const std::optional<QString> cert = textOf(*o, "k");
    if (!host || host->isEmpty() || !code || code->isEmpty() || !cert || cert->isEmpty())
        return std::nullopt;
    const QJsonValue port = o->value(QStringLiteral("p"));
    if (!port.isDouble())
        return std::nullopt;
    const double n = port.toDouble();
    // Port numbers arrive as JSON doubles: 8080.5 differs from its truncated 8080 and is refused,
    // as are 0 and 65536, so the int conversion below is exact.
    if (n != double(qint64(n)) || n <= 0 || n >= 65536)
        return std::nullopt;
    p.host = *host;
    p.port = int(n);
    p.pairingCode = *code;
    p.certificateId = *cert;
    return p;
}

std::optional<PairingPayload> decodePairingPayload(const QString& text)
{
    // The type marks differ, so at most one decoder can accept a text. A LAN code with a bad port
    // fails here and then fails the set-up check too, giving none.
    if (std::optional<LanPairingPayload> lan = LanPairingPayload::tryDecode(text))
        return PairingPayload(*lan);
    if (std::optional<BootstrapPayload> setup = BootstrapPayload::tryDecode(text))
        return PairingPayload(*setup);
    return std::nullopt;
}

} // namespace pelmora::ui
