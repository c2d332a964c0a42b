/*
 * Drives the emergency kit page and the restore page through a running app built by AuthFixture,
 * with an account whose answers each test controls. A test sets up the account, calls its open()
 * to start the app and fetch the page, presses buttons, and calls settle() so that pending work
 * finishes before it checks anything. Closing one of the account's gates holds an answer back,
 * which lets a test look at the page in its waiting state. Account settings have to be made before
 * open(), because the page asks for its data as it comes up.
 */
#include "vault_ui/tests/auth/auth_fixture.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"

#include "design_system/components/zavix_label.h"
#include "design_system/theme/interface_language.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

const StartFlags kKitRestoreJustCreated{true, true, true, true};

class KitPageTest : public AuthFixture {
protected:
    // start() has to come first, since the router is used right after it. The page is reached by
    // its address, and settle() lets its key request finish unless the test has closed keyGate.
    SaveEmergencyKitPage* open()
    {
        start(kKitRestoreJustCreated);
        router->go(u"/welcome/kit"_s);
        settle();
        return page<SaveEmergencyKitPage>();
    }
    // Removed together with the fixture, and the kit file written into it goes too.
    QTemporaryDir dir;
};

TEST_F(KitPageTest, DownloadWaitsForTheKeyThenWritesAPrivateKit)
{
    // Closed before the page exists, so the first look at it falls while the key is still on its
    // way: an ellipsis stands for the key and there is nothing to download.
    account->keyGate.close();
    SaveEmergencyKitPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->recoveryKey(), u"…"_s);
    EXPECT_FALSE(p->downloadButton()->isInteractive());

    account->keyGate.open();
    settle();
    EXPECT_EQ(p->recoveryKey(), account->recoveryKey);
    EXPECT_EQ(p->fingerprint(), *account->fingerprint);
    ASSERT_TRUE(p->downloadButton()->isInteractive());

    // Cancelled: nothing written, the secondary button unchanged.
    p->downloadButton()->accessiblePress();
    settle();
    EXPECT_FALSE(p->isSaved());
    EXPECT_EQ(p->continueButton()->label(), u"Skip for now"_s);
    EXPECT_EQ(suggestedNames, QStringList{u"Pelmora-Emergency-Kit.html"_s});

    // The first press ran without a path from the test and counted as a cancelled file dialog;
    // from here on the dialog answers with this file.
    pickedPath = dir.filePath(u"kit.html"_s);
    p->downloadButton()->accessiblePress();
    settle();
    EXPECT_TRUE(p->isSaved());
    EXPECT_EQ(p->continueButton()->label(), u"Continue"_s);
    EXPECT_EQ(toastText(), u"Emergency Kit saved"_s);
    QFile file(*pickedPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains(account->recoveryKey)) << html.toStdString();
    // The mask keeps only the group and other bits. A file with mode 0600 leaves nothing and
    // passes; 0644 would leave ReadGroup and ReadOther and fail.
    EXPECT_EQ(QFileInfo(*pickedPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                      QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(account->keysMade, 1); // one key per visit, however often it is saved
}

TEST_F(KitPageTest, AFailedKeyKeepsDownloadDisabled)
{
    // Both are set before the page opens. Unlike the ellipsis of a key still awaited, the dash
    // stands for a value that will not come.
    account->keyFails = true;
    account->fingerprint.reset();
    SaveEmergencyKitPage* p = open();
    EXPECT_EQ(p->recoveryKey(), u"—"_s);
    EXPECT_EQ(p->fingerprint(), u"—"_s);
    EXPECT_FALSE(p->downloadButton()->isInteractive());
}

TEST_F(KitPageTest, EachVisitMakesANewKeyAndContinueGoesToTheVaultWithoutBiometrics)
{
    SaveEmergencyKitPage* p = open();
    const QString first = p->recoveryKey();
    // Leaving for the vault and coming back makes a second visit. The page is fetched again
    // afterwards, because the old pointer belongs to the first visit.
    router->go(u"/"_s);
    settle();
    router->go(u"/welcome/kit"_s);
    settle();
    p = page<SaveEmergencyKitPage>();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->recoveryKey(), first);
    // The account holds the key it made last, so the page must show that one and not a key kept
    // from the first visit.
    EXPECT_EQ(p->recoveryKey(), account->recoveryKey);
    p->continueButton()->accessiblePress();
    settle();
    EXPECT_EQ(router->location(), u"/"_s);
}

// Each row's small name stands on the same baseline as its value, in both
// languages (the Chinese names fall back to a taller face than the values).
TEST_F(KitPageTest, TheRowsNamesShareTheirValuesBaseline)
{
    struct Row {
        QString nameEn;
        QString nameZh;
    };
    const Row rows[] = {
        {u"Recovery Key"_s, u"恢复密钥"_s},
        {u"Account fingerprint"_s, u"账户指纹"_s},
        {u"Created"_s, u"生成日期"_s},
        {u"Master password"_s, u"主密码"_s},
        {u"Recovery-backup password"_s, u"恢复备份密码"_s},
    };
    for (const QLocale::Language language : {QLocale::English, QLocale::Chinese}) {
        const bool zh = language == QLocale::Chinese;
        SCOPED_TRACE(zh ? "Chinese" : "English");
        // Set before open(), so that the page builds its labels in this language. The guard below
        // puts the setting back even when an ASSERT returns from the test early.
        setInterfaceLanguage(zh ? InterfaceLanguage::zh : InterfaceLanguage::en);
        const auto restore = qScopeGuard([] { setInterfaceLanguage(InterfaceLanguage::unset); });
        SaveEmergencyKitPage* p = open();
        ASSERT_NE(p, nullptr);
        const QList<ZavixLabel*> labels = p->findChildren<ZavixLabel*>();
        // The labels may sit in different parents, so each baseline is worked out in page
        // coordinates: a label whose top is at 200 with its first baseline 14 further down gives
        // 214.
        const auto baselineOf = [&](const ZavixLabel* label) {
            return label->mapTo(p, QPoint(0, 0)).y() + label->firstBaseline();
        };
        for (const Row& row : rows) {
            const QString name = zh ? row.nameZh : row.nameEn;
            SCOPED_TRACE(name.toStdString());
            const auto named = std::find_if(labels.begin(), labels.end(),
                                            [&](const ZavixLabel* l) { return l->text() == name; });
            ASSERT_NE(named, labels.end());
            // The value is the label level with the name, to its right.
            const ZavixLabel* value = nullptr;
            const QRect nameBox((*named)->mapTo(p, QPoint(0, 0)), (*named)->size());
            for (const ZavixLabel* l : labels) {
                const QRect box(l->mapTo(p, QPoint(0, 0)), l->size());
                // A name spanning x 40 to 119 and y 200 to 217 is matched by a label that starts
                // at x 160 and spans y 198 to 220, since 160 > 119, 198 < 217 and 220 > 200. If
                // several labels match, the last one in the list is taken.
                if (box.left() > nameBox.right() && box.top() < nameBox.bottom() && box.bottom() > nameBox.top())
                    value = l;
            }
            ASSERT_NE(value, nullptr);
            EXPECT_NEAR(baselineOf(*named), baselineOf(value), 1.0);
        }
        // The next language needs a fresh app. The view goes before the router and the container
        // it was built on, and settle() lets work still queued run while the container exists.
        delete view;
        view = nullptr;
        router.reset();
        settle();
        container.reset();
    }
}

TEST_F(KitPageTest, TheSecondaryButtonsFocusRingShowsWhole)
{
    SaveEmergencyKitPage* p = open();
    ASSERT_NE(p, nullptr);
    ZavixButton* skip = p->continueButton();
    const QRect box(skip->mapTo(&window, QPoint(0, 0)), skip->size());
    const QImage before = window.grab().toImage();
    // The picture without the ring is already taken. Starting from the download button, a single
    // Tab must reach the secondary button, so its place in the focus order is checked as well.
    p->downloadButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window, Qt::Key_Tab);
    settle();
    ASSERT_TRUE(skip->hasFocus()) << "Tab did not reach the secondary button";
    ASSERT_TRUE(skip->hasFocusRing());
    const QImage after = window.grab().toImage();
    const qreal dpr = after.devicePixelRatio();
    struct Spot {
        const char* where;
        QPoint at;
    };
    // QRect::right() and bottom() name the last pixel inside. For a box 100 wide at x 50, right()
    // is 149 and the spot lies at 151, the second pixel outside, just as left() - 2 is on the
    // other side.
    const Spot outside[] = {
        {"right of it", QPoint(box.right() + 2, box.center().y())},
        {"below it", QPoint(box.center().x(), box.bottom() + 2)},
        {"left of it", QPoint(box.left() - 2, box.center().y())},
        {"above it", QPoint(box.center().x(), box.top() - 2)},
    };
    for (const Spot& s : outside) {
        // Grabbed images are measured in device pixels: at a ratio of 2 the spot (151, 80) is read
        // at (302, 160).
        const QPoint px = (QPointF(s.at) * dpr).toPoint();
        EXPECT_NE(after.pixelColor(px), before.pixelColor(px)) << "no ring " << s.where;
    }
}

class RestorePageTest : public AuthFixture {
protected:
    // No address is given here: the start flags alone must bring the router to "/restore".
    RestoreAccountPage* open()
    {
        start({false, false, true, true});
        return page<RestoreAccountPage>();
    }
};

TEST_F(RestorePageTest, ShowsTheFingerprintAndPushesTheTwoWaysOn)
{
    RestoreAccountPage* p = open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(router->location(), u"/restore"_s);
    EXPECT_FALSE(p->fingerprintPill()->isHidden());
    p->createButton()->accessiblePress();
    settle();
    EXPECT_EQ(router->pageLocations().last(), u"/welcome/create"_s);
    EXPECT_NE(page<CreateMasterPasswordPage>(), nullptr);
}

TEST_F(RestorePageTest, NoFingerprintNoPill)
{
    account->fingerprint.reset();
    RestoreAccountPage* p = open();
    EXPECT_TRUE(p->fingerprintPill()->isHidden());
}

TEST_F(RestorePageTest, EraseAsksFirstThenClearsEverythingOnce)
{
    // Holds the confirmed erase open, so that the presses made while it runs can be tested.
    account->eraseGate.close();
    RestoreAccountPage* p = open();
    p->erase();
    settle();
    ASSERT_NE(confirmDialog(), nullptr);
    confirmDialog()->cancelButton()->accessiblePress();
    settle();
    EXPECT_EQ(account->eraseCalls, 0);

    // The second round goes through the link with the keyboard, where the first called erase()
    // directly.
    p->eraseLink()->setFocus();
    QTest::keyClick(p->eraseLink(), Qt::Key_Return);
    settle();
    confirmDialog()->confirmButton()->accessiblePress();
    settle();
    EXPECT_TRUE(p->isBusy());
    // While the page is busy, neither a second erase nor the create button may do anything: the
    // count stays at 1 and the location stays put.
    p->erase();
    p->createButton()->accessiblePress();
    settle();
    EXPECT_EQ(account->eraseCalls, 1);
    EXPECT_EQ(router->location(), u"/restore"_s);
    account->eraseGate.open();
    settle();
    // Only now has the account finished, and only now may the flag fall and the router move on.
    EXPECT_FALSE(flag(hasAccountProvider));
    EXPECT_EQ(router->location(), u"/welcome"_s);
    EXPECT_EQ(toastText(), u"Local data erased"_s);
}

} // namespace
} // namespace pelmora::ui::testing
