/*
 * Writes the compact JSON strings that another device scans, and paints such strings as QR images.
 * The two encoders append their members by hand, because QJsonObject would sort the keys and lose
 * the fixed order. The image function knows nothing about payloads: it takes any text. The widget
 * keeps only the text, size and level, and paints from them on each paint event.
 */
#include "design_system/tokens/radius_tokens.h"
#include "vault_ui/settings/sync/sync_codes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <memory>

namespace pelmora::ui {

namespace {

// Leaves the escaping to Qt by wrapping the value in a one-element array and cutting off the
// brackets: a"b becomes ["a\"b"], then "a\"b" with its quotes kept.
QString jsonString(const QString& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

void addText(QString& out, const char* key, const QString& value)
{
    // The comma is written first, so out must already hold a member; both encoders begin with t
    // and v.
    out += QLatin1Char(',') + jsonString(QString::fromLatin1(key)) + QLatin1Char(':') + jsonString(value);
}

void addOptional(QString& out, const char* key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        addText(out, key, *value);
}

} // namespace

QString encodeLanPairingPayload(const LanPairingPayload& payload)
{
    QString out = QStringLiteral("{\"t\":\"pelmora-lan\",\"v\":1");
    addText(out, "h", payload.host);
    // The port is a bare JSON number, while the pairing code stays a string.
    out += QStringLiteral(",\"p\":") + QString::number(payload.port);
    addText(out, "c", payload.pairingCode);
    addText(out, "k", payload.certificateId);
    return out + QLatin1Char('}');
}

QString encodeBootstrapPayload(const BootstrapPayload& payload)
{
    QString out = QStringLiteral("{\"t\":\"pelmora-bootstrap\",\"v\":1");
    addText(out, "k", payload.kind);
    addOptional(out, "f", payload.folder);
    addOptional(out, "u", payload.webdavUrl);
    addOptional(out, "n", payload.webdavUser);
    addOptional(out, "w", payload.webdavPassword);
    addOptional(out, "d", payload.dropboxToken);
    addOptional(out, "i", payload.vaultId);
    return out + QLatin1Char('}');
}

BootstrapPayload bootstrapPayloadFrom(const BootstrapExport& e)
{
    return BootstrapPayload{e.kind, e.folder, e.webdavUrl, e.webdavUser, e.webdavPassword, e.dropboxToken, e.vaultId};
}

QImage renderQrImage(const QString& text, int size, QrLevel level, qreal devicePixelRatio)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest version that fits; the deleter frees the code
    // on every return.
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, level == QrLevel::low ? QR_ECLEVEL_L : QR_ECLEVEL_M), QRcode_free);
    if (!code)
        return QImage();
    // Allocated in device pixels but painted in logical ones: size 200 at ratio 2 gives 400 by 400
    // pixels, still addressed as 0 to 200.
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 0, size, size), kRadiusLg, kRadiusLg);
    p.fillPath(box, Qt::white);
    // Inside the box's margin, the code's area keeps a quiet zone of 10.
    const qreal area = size - 24 - 20;
    const int modules = code->width;
    // For size 200 the area is 156, so a code of 21 modules gets about 7.43 per module, spanning
    // 22 to 178.
    const qreal module = area / modules;
    const qreal origin = 12 + 10;
    // Module edges fall on fractions, and smoothing them would leave grey seams between
    // neighbouring black modules.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The data is row by row, one byte per module, and the lowest bit means black.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.fillRect(QRectF(origin + x * module, origin + y * module, module, module), Qt::black);
    return image;
}

QrCodeView::QrCodeView(QString text, int size, QrLevel level, QWidget* parent)
    : ThemedWidget(parent), text_(std::move(text)), size_(size), level_(level)
{
    setFixedSize(size, size);
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(QPointF(0, 0), renderQrImage(text_, size_, level_, devicePixelRatioF()));
}

} // namespace pelmora::ui
