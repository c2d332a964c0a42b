/*
 * Sends pairing codes through a real picture and back: the text is drawn as a QR code, saved as a
 * PNG, read again and applied to a fresh form. readQrText returns the bare text of an image, while
 * readPairingCodeFile also loads the file and decodes the payload. The second test separates the
 * two ways to fail: a picture without a code gives an empty result, and a file that cannot be used
 * as a picture throws QrScanError.
 */
#include "vault_ui/incoming/bootstrap_form.h"
#include "vault_ui/incoming/qr_scan.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// A QR code of `text`, drawn as another device's settings would show it.
QImage qrImage(const QString& text)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // The blank border sets the symbol off from its surroundings, which a reader needs to find it.
    writer.setMargin(4);
    const ZXing::BitMatrix bits = writer.encode(text.toStdString(), 300, 300);
    // Turns set modules into 0 and the others into 255, which is black on white in an 8-bit grey
    // image.
    const ZXing::Matrix<uint8_t> pixels = ZXing::ToMatrix<uint8_t>(bits);
    QImage image(pixels.width(), pixels.height(), QImage::Format_Grayscale8);
    // Copied row by row through scanLine, because QImage pads each row to a multiple of four bytes
    // and one block copy would skew other widths.
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            image.scanLine(y)[x] = pixels.get(x, y);
    return image;
}

TEST(QrScan, EachDestinationsCodeIsReadFromAPickedImage)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString text;
        // The form's destination after the payload has been applied.
        std::optional<SyncDestination> destination; // none: no usable code
        bool unsupported = false;
    };
    const QList<Case> cases{
        {"lan", uR"({"t":"pelmora-lan","v":1,"h":"192.168.1.20","p":47631,"c":"482913","k":"c1"})"_s,
         SyncDestination::lan},
        {"icloud", uR"({"t":"pelmora-bootstrap","v":1,"k":"icloud","i":"default"})"_s,
         SyncDestination::icloud},
        {"local folder", uR"({"t":"pelmora-bootstrap","v":1,"k":"local_folder","f":"/sync/v"})"_s,
         SyncDestination::localFolder},
        {"webdav",
         uR"({"t":"pelmora-bootstrap","v":1,"k":"webdav","u":"https://dav.example/","n":"ann","w":"pw"})"_s,
         SyncDestination::webdav},
        {"dropbox", uR"({"t":"pelmora-bootstrap","v":1,"k":"dropbox","d":"sl.t","f":"/Apps/P"})"_s,
         SyncDestination::dropbox},
        // Leaves the destination the form had.
        {"unsupported kind", uR"({"t":"pelmora-bootstrap","v":1,"k":"lan"})"_s, kDefaultSyncDestination, true},
        {"another product's code", u"https://example.com/"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The suffix makes QImage save a PNG, which is lossless, so the modules stay sharp.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + u".png"_s);
        ASSERT_TRUE(qrImage(c.text).save(path));
        // Checked before the payload, to tell a reading fault from a decoding one. The web address
        // reads correctly here and still yields no payload below.
        EXPECT_EQ(readQrText(QImage(path)), c.text);
        const std::optional<PairingPayload> payload = readPairingCodeFile(path);
        // Has to stop the test on a mismatch, since both optionals are dereferenced further down.
        ASSERT_EQ(payload.has_value(), c.destination.has_value());
        if (!payload)
            continue;
        // A new form per row, so the unsupported code is seen to leave the default destination in
        // place.
        BootstrapForm form;
        EXPECT_EQ(form.apply(*payload) == BootstrapForm::ScanOutcome::unsupportedKind, c.unsupported);
        EXPECT_EQ(form.destination, *c.destination);
    }
}

TEST(QrScan, NoCodeReadsNothingAndAFailedAnalysisIsPassedOn)
{
    QTemporaryDir dir;
    QImage blank(200, 200, QImage::Format_Grayscale8);
    // 255 is white in this format.
    blank.fill(255);
    const QString blankPath = dir.filePath(u"blank.png"_s);
    ASSERT_TRUE(blank.save(blankPath));
    EXPECT_FALSE(readQrText(blank).has_value());
    EXPECT_FALSE(readPairingCodeFile(blankPath).has_value());

    // A valid code in a file past the size limit is never read.
    const QString big = dir.filePath(u"big.png"_s);
    ASSERT_TRUE(qrImage(uR"({"t":"pelmora-bootstrap","v":1,"k":"icloud"})"_s).save(big));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Growing the file leaves the valid picture at its start, so the one byte past the limit is
    // the only reason to throw.
    ASSERT_TRUE(file.resize(kMaxQrImageBytes + 1));
    file.close();
    EXPECT_THROW(readPairingCodeFile(big), QrScanError);

    EXPECT_THROW(readPairingCodeFile(dir.path()), QrScanError);
    EXPECT_THROW(readPairingCodeFile(dir.filePath(u"missing.png"_s)), QrScanError);
    // The name promises a PNG but the content is plain text, so the suffix alone must not be
    // enough.
    const QString text = dir.filePath(u"text.png"_s);
    QFile notImage(text);
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("not an image at all");
    notImage.close();
    EXPECT_THROW(readPairingCodeFile(text), QrScanError);
}

} // namespace
} // namespace pelmora::ui
