// One-time-password set-up in the editor (typed, pasted or read from a QR
// image), the masked SSH key, the attachments section and the phone chooser.
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/edit/smart_paste_picker.h"
#include "vault_ui/vault/edit/totp_qr.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/text_styles.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

const QString kGoodSecret = u"JBSWY3DPEHPK3PXP"_s;
const QString kOtpauth = u"otpauth://totp/Example:ann?secret=JBSWY3DPEHPK3PXP&issuer=Example"_s;
const QString kNoCode = u"No valid QR code found in that image"_s;

// Accepts the one good secret, bare or inside an otpauth address.
class OneSecretTotp final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        if (secret != kGoodSecret && !secret.contains(u"secret="_s + kGoodSecret))
            throw std::invalid_argument("bad secret");
        co_return TotpResult{u"123456"_s, 10, 30, 6};
    }
};

// QR codes of the texts, side by side on one white image.
QImage qrImage(const QStringList& texts)
{
    const int side = 240;
    QImage image(side * int(texts.size()) + 40, side + 40, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0; i < texts.size(); ++i) {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setMargin(4);
        const ZXing::Matrix<uint8_t> pixels = ZXing::ToMatrix<uint8_t>(writer.encode(texts[i].toStdString(), side, side));
        QImage code(pixels.width(), pixels.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                code.scanLine(y)[x] = pixels.get(x, y);
        p.drawImage(20 + i * side, 20, code);
    }
    return image;
}

QCoro::Task<std::optional<QString>> answerPath(std::optional<QString> path)
{
    co_return path;
}

VaultItem storedItem(ItemKind kind, const QString& id, ExtraFields extra = {})
{
    VaultItemFields f;
    f.id = id;
    f.kind = kind;
    f.title = u"Stored"_s;
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    f.extra = std::move(extra);
    return VaultItem(std::move(f));
}

class TotpSetupTest : public testing::HelperWindowTest {
protected:
    TotpSetupTest()
        : container(clock, {rx::overrideWithValue(totpServiceProvider,
                                                  std::shared_ptr<TotpService>(std::make_shared<OneSecretTotp>())),
                            rx::overrideWithValue(totpImagePickerProvider,
                                                  OpenFilePicker([this](QWidget*, QList<AcceptedTypeGroup> groups) {
                                                      ++pickerAsked;
                                                      askedGroups = groups;
                                                      return answerPath(picked);
                                                  }))})
    {
    }
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1100, 800);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { delete page; }
    VaultService& vault() { return container.notifier(vaultServiceProvider); }

    ItemEditPage* open(std::optional<QString> id, ItemKind kind = ItemKind::login)
    {
        delete page;
        page = new ItemEditPage(container, std::move(id), kind, false, &window);
        page->setGeometry(window.rect());
        page->show();
        settle();
        return page;
    }
    QString imageOf(const QStringList& texts)
    {
        const QString path = dir.filePath(u"code-%1.png"_s.arg(++images));
        EXPECT_TRUE(qrImage(texts).save(path));
        return path;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // The scan button's menu, answered with its one entry (or dismissed).
    void scan(bool choose = true)
    {
        click(page->totpScanButton());
        auto* panel = host->findChild<ZavixMenuPanel*>();
        ASSERT_NE(panel, nullptr);
        const QList<ZavixMenuRow*> rows = panel->findChildren<ZavixMenuRow*>();
        ASSERT_EQ(rows.size(), 1);
        if (choose)
            click(rows[0]);
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_Escape);
        settle();
    }

    QTemporaryDir dir;
    int images = 0;
    std::optional<QString> picked;
    int pickerAsked = 0;
    QList<AcceptedTypeGroup> askedGroups;
    rx::Container container;
    QPointer<ItemEditPage> page;
};

TEST(ExtractOtpauth, TakesTheFirstOtpauthTextTrimmedWithItsCase)
{
    const struct {
        const char* name;
        QStringList codes;
        std::optional<QString> found;
    } rows[] = {
        {"none", {}, std::nullopt},
        {"a web address only", {u"https://example.com"_s}, std::nullopt},
        {"a Wi-Fi code only", {u"WIFI:T:WPA;S:home;P:pw;;"_s}, std::nullopt},
        {"the second of two", {u"https://example.com"_s, kOtpauth}, kOtpauth},
        {"the first of two matches", {kOtpauth, u"otpauth://totp/b?secret=AAAA"_s}, kOtpauth},
        {"capitals kept", {u"OTPAUTH://TOTP/X?secret=ABC"_s}, u"OTPAUTH://TOTP/X?secret=ABC"_s},
        {"spaces around removed", {u"  "_s + kOtpauth + u"\n"_s}, kOtpauth},
        {"the scheme must lead", {u"see otpauth://totp/x"_s}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(extractOtpauth(row.codes), row.found);
    }
}

TEST_F(TotpSetupTest, TheRowIsMaskedWithRevealAndScan)
{
    open(std::nullopt);
    ZavixInput* input = page->totpInput();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->lineEdit(), nullptr);
    EXPECT_EQ(input->lineEdit()->placeholderText(), u"Paste setup key or scan QR code"_s);
    EXPECT_TRUE(input->isObscured());
    ZavixField* field = nullptr;
    for (QWidget* w = input->parentWidget(); w && !field; w = w->parentWidget())
        field = qobject_cast<ZavixField*>(w);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->labelWidget()->text(), u"One-Time Password"_s);
    ASSERT_NE(field->descriptionWidget(), nullptr);
    EXPECT_EQ(field->descriptionWidget()->text(),
              u"Enter the setup key or scan a QR code — codes are generated automatically after saving"_s);
    EXPECT_EQ(page->totpScanButton()->accessibleName(), u"Scan QR code"_s);
    click(page->findChild<ZavixIconButton*>(u"totpReveal"_s));
    EXPECT_FALSE(input->isObscured());
    click(page->findChild<ZavixIconButton*>(u"totpReveal"_s));
    EXPECT_TRUE(input->isObscured());

    // Other kinds have no such row.
    open(std::nullopt, ItemKind::secureNote);
    EXPECT_EQ(page->totpInput(), nullptr);
    EXPECT_EQ(page->totpScanButton(), nullptr);
}

TEST_F(TotpSetupTest, ScanningAnImageFillsTheFieldOrSaysWhy)
{
    const struct {
        const char* name;
        QStringList codes;  // empty: a picture without a code
        QString filled;     // the field afterwards
        QString toast;
    } rows[] = {
        {"an otpauth code", {kOtpauth}, kOtpauth, QString()},
        {"a web address beside an otpauth code", {u"https://example.com/"_s, kOtpauth}, kOtpauth, QString()},
        {"capitals kept", {u"OTPAUTH://totp/X?secret=JBSWY3DPEHPK3PXP"_s},
         u"OTPAUTH://totp/X?secret=JBSWY3DPEHPK3PXP"_s, QString()},
        {"spaces around", {u"  "_s + kOtpauth + u"  "_s}, kOtpauth, QString()},
        {"a Wi-Fi code", {u"WIFI:T:WPA;S:home;P:secret;;"_s}, u"typed"_s, kNoCode},
        {"no code at all", {}, u"typed"_s, kNoCode},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(std::nullopt);
        page->totpText()->setText(u"typed"_s);
        picked = imageOf(row.codes);
        scan();
        EXPECT_EQ(page->totpText()->text(), row.filled);
        EXPECT_EQ(toastText(), row.toast);
        // Scanned text is checked by the save, not at once.
        EXPECT_TRUE(page->totpError().isEmpty());
    }
    ASSERT_EQ(askedGroups.size(), 1);
    EXPECT_EQ(askedGroups[0].label, u"Images"_s);
    EXPECT_EQ(askedGroups[0].extensions,
              (QStringList{u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s,
                           u"bmp"_s, u"webp"_s, u"heic"_s, u"heif"_s}));
}

TEST_F(TotpSetupTest, CancelledOrUnreadableScansChangeNothingQuietly)
{
    // A file larger than the limit is refused before it is read (sparse: no disk used).
    const QString huge = dir.filePath(u"huge.png"_s);
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxTotpImageBytes + 1));
    }
    const QString notImage = dir.filePath(u"text.png"_s);
    {
        QFile f(notImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP");
    }
    const struct {
        const char* name;
        bool choose;
        std::optional<QString> path;
        int pickerAsked;
        QString toast;
    } rows[] = {
        {"menu dismissed", false, imageOf({kOtpauth}), 0, QString()},
        {"no file chosen", true, std::nullopt, 1, QString()},
        {"a directory", true, dir.path(), 1, QString()},
        {"not an image", true, notImage, 1, QString()},
        {"too large", true, huge, 1, u"This image is too large (over 16 MB)"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(std::nullopt);
        page->totpText()->setText(u"typed"_s);
        picked = row.path;
        pickerAsked = 0;
        scan(row.choose);
        EXPECT_EQ(pickerAsked, row.pickerAsked);
        EXPECT_EQ(page->totpText()->text(), u"typed"_s);
        EXPECT_EQ(toastText(), row.toast);
    }
}

TEST_F(TotpSetupTest, SecretsAreCheckedOnSaveAndStoredTrimmed)
{
    const struct {
        const char* name;
        QString typed;
        bool saved;
        std::optional<QString> stored;
    } rows[] = {
        {"spaces around a base32 secret", u"  "_s + kGoodSecret + u" \n"_s, true, kGoodSecret},
        {"a scanned address", kOtpauth, true, kOtpauth},
        {"blank", u"   "_s, true, std::nullopt},
        {"not a secret", u"not-a-secret"_s, false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(std::nullopt);
        const QString title = QString::fromLatin1(row.name);
        page->titleText()->setText(title);
        page->totpText()->setText(row.typed);
        EXPECT_EQ(pelmora::testing::waitFor(page->save()), row.saved);
        settle();
        if (!row.saved) {
            EXPECT_EQ(page->totpError(),
                      u"Couldn't read this key — check and paste it again, or scan the QR code"_s);
            const VaultItemList items = vault().items();
            EXPECT_TRUE(std::none_of(items.begin(), items.end(), [&](const VaultItem& i) { return i.title() == title; }));
            EXPECT_EQ(page->totpText()->text(), row.typed);  // the form stays as typed
            page->totpText()->setText(kGoodSecret);
            EXPECT_TRUE(page->totpError().isEmpty());  // typing clears it
            continue;
        }
        const VaultItemList items = vault().items();
        const auto saved = std::find_if(items.begin(), items.end(), [&](const VaultItem& i) { return i.title() == title; });
        ASSERT_NE(saved, items.end());
        EXPECT_EQ(saved->totp(), row.stored);
    }
}

TEST_F(TotpSetupTest, AStoredPrivateKeyIsMaskedUntilRevealed)
{
    const QString key = u"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
                                       "-----END OPENSSH PRIVATE KEY-----"_s;
    vault().create(storedItem(ItemKind::sshKey, u"k1"_s, {{u"private_key"_s, key}}));
    open(u"k1"_s);
    auto input = [this] {
        QWidget* slot = page->findChild<QWidget*>(u"concealed-private_key"_s);
        return slot ? slot->findChild<ZavixInput*>() : nullptr;
    };
    ASSERT_NE(input(), nullptr);
    EXPECT_TRUE(input()->isObscured());
    EXPECT_TRUE(input()->isReadOnly());  // a masked key cannot be edited blind
    EXPECT_FALSE(input()->isMultiLine());

    click(page->findChild<ZavixIconButton*>(u"reveal-private_key"_s));
    ASSERT_NE(input(), nullptr);
    EXPECT_FALSE(input()->isObscured());
    ASSERT_TRUE(input()->isMultiLine());
    EXPECT_EQ(input()->textEdit()->toPlainText(), key);
    EXPECT_FALSE(page->isDirty());  // masking and revealing change nothing

    click(page->findChild<ZavixIconButton*>(u"reveal-private_key"_s));
    EXPECT_TRUE(input()->isObscured());
    page->titleText()->setText(u"Renamed"_s);
    ASSERT_TRUE(pelmora::testing::waitFor(page->save()));
    settle();
    EXPECT_EQ(vault().get(u"k1"_s)->extra().value(u"private_key"_s), key);

    // An empty key takes a paste at once.
    open(std::nullopt, ItemKind::sshKey);
    ASSERT_NE(input(), nullptr);
    EXPECT_FALSE(input()->isObscured());
    EXPECT_TRUE(input()->isMultiLine());
    EXPECT_FALSE(input()->isReadOnly());
}

TEST_F(TotpSetupTest, AttachmentsShowForAnExistingItemOnly)
{
    vault().create(storedItem(ItemKind::server, u"d1"_s));
    open(u"d1"_s);
    ASSERT_NE(page->attachmentsSection(), nullptr);
    EXPECT_TRUE(page->attachmentsSection()->isVisible());
    open(std::nullopt, ItemKind::server);
    EXPECT_EQ(page->attachmentsSection(), nullptr);
}

class PhoneChooserTest : public testing::HelperWindowTest {
protected:
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(390, 800);
    }
    QList<SmartPastePrefill> groups() const
    {
        return {{u"github.com"_s, u"https://github.com"_s, u"mei"_s,
                 u"pw1"_s, std::nullopt},
                {std::nullopt, std::nullopt, u"zhang@example.com"_s, u"pw2"_s, std::nullopt}};
    }
};

TEST_F(PhoneChooserTest, IsABottomSheetOnThePhoneLayoutAndAnswersOnce)
{
    const struct {
        const char* name;
        int tap;  // a tile, or -1 for Cancel, -2 for Esc
        std::optional<QString> username;
    } rows[] = {
        {"second tile", 1, u"zhang@example.com"_s},
        {"Cancel", -1, std::nullopt},
        {"Esc", -2, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int answers = 0;
        std::optional<SmartPastePrefill> answer;
        QWidget* shown = openSmartPasteChooser(&window, groups(), [&](std::optional<SmartPastePrefill> g) {
            ++answers;
            answer = std::move(g);
        });
        settle();
        auto* sheet = qobject_cast<MobileSheet*>(shown);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(host->findChild<SettingsDialog*>(), nullptr);
        EXPECT_EQ(sheet->title(), std::optional<QString>(u"Multiple accounts detected — fill which one first?"_s));
        const QList<QWidget*> tiles = sheet->findChildren<QWidget*>(u"smartPasteGroup"_s);
        ASSERT_EQ(tiles.size(), 2);
        EXPECT_GT(tiles[0]->width(), window.width() / 2);  // the tiles span the sheet
        if (row.tap >= 0) {
            QTest::mouseClick(tiles[row.tap], Qt::LeftButton);
        } else if (row.tap == -1) {
            auto* cancel = sheet->findChild<ZavixButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->label(), u"Cancel"_s);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        }
        settle();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer ? answer->username : std::nullopt, row.username);
        EXPECT_EQ(host->findChild<MobileSheet*>(), nullptr);
    }
}

TEST_F(PhoneChooserTest, TheSheetTitleWrapsWholeAboveTheTiles)
{
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        setZh(zh);
        auto* sheet = qobject_cast<MobileSheet*>(
            openSmartPasteChooser(&window, groups(), [](std::optional<SmartPastePrefill>) {}));
        settle();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->title().has_value());
        const MobileSheetMetrics& m = kMobileSheetMetrics;
        const QFontMetricsF fm(zavixFont(m.titleSize, 600));
        const qreal textWidth = sheet->width() - 40;
        if (!zh) {
            EXPECT_GT(fm.horizontalAdvance(*sheet->title()), textWidth);  // one line would cut it
        }
        const qreal needed = fm.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, *sheet->title()).height();
        const int titleTop = m.handleTop + m.handleHeight + m.handleGap;
        EXPECT_GE(sheet->child()->y() - titleTop, needed);
        // The tiles stay within the sheet, under the title.
        const QList<QWidget*> tiles = sheet->findChildren<QWidget*>(u"smartPasteGroup"_s);
        ASSERT_EQ(tiles.size(), 2);
        EXPECT_GE(tiles[0]->mapTo(sheet, QPoint(0, 0)).y(), titleTop + needed);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        settle();
        EXPECT_EQ(host->findChild<MobileSheet*>(), nullptr);
    }
}

TEST_F(PhoneChooserTest, IsADialogOnTheDesktopLayout)
{
    window.resize(1100, 800);
    settle();
    QWidget* shown = openSmartPasteChooser(&window, groups(), [](std::optional<SmartPastePrefill>) {});
    settle();
    auto* dialog = qobject_cast<SettingsDialog*>(shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(host->findChild<MobileSheet*>(), nullptr);

    // The body lies on the card's own surface: no band of another shade
    // between the title and the buttons.
    EXPECT_FALSE(dialog->body()->autoFillBackground());
    const QImage card = dialog->grab().toImage();
    const QPoint bodyTopRight = dialog->body()->mapTo(dialog, dialog->body()->rect().topRight()) + QPoint(-2, 2);
    const QPoint besideTitle(bodyTopRight.x(), 12);
    EXPECT_EQ(card.pixelColor(bodyTopRight), card.pixelColor(besideTitle));
}

} // namespace
} // namespace pelmora::ui
