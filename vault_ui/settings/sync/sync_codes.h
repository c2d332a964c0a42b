#pragma once

// Writing the LAN pairing and set-up codes, and drawing them as QR images.
// Reading them is in vault_ui/incoming/pairing_payloads.h.

#include "vault_ui/incoming/pairing_payloads.h"

#include "app_core/services/sync/sync_service.h"
#include "design_system/theme/themed_widget.h"

#include <QImage>
#include <QString>

namespace pelmora::ui {

// Compact JSON, keys in the fixed order t, v, h, p, c, k.
QString encodeLanPairingPayload(const LanPairingPayload& payload);
// Compact JSON, keys in the fixed order t, v, k, f, u, n, w, d, i; optional
// values that are absent or empty are left out.
QString encodeBootstrapPayload(const BootstrapPayload& payload);
// The export copied one to one into a set-up code.
BootstrapPayload bootstrapPayloadFrom(const BootstrapExport& exported);

enum class QrLevel { low, medium };

// A white rounded box (radius 12, inner margin 12) holding the code of the
// text: black modules with a quiet margin of 10 inside the code's area. Null
// image when the text does not fit any QR version.
QImage renderQrImage(const QString& text, int size, QrLevel level, qreal devicePixelRatio = 1.0);

// The image above as a widget of a fixed size.
class QrCodeView : public ThemedWidget {
    Q_OBJECT
public:
    QrCodeView(QString text, int size, QrLevel level, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override { return QSize(size_, size_); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int size_;
    QrLevel level_;
};

} // namespace pelmora::ui
