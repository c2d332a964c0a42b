/*
 * Drives the dialog that seals a vault item into a file and the one that opens such a file, with a
 * fake share service, an in-memory clipboard and a single container behind both. The sealed text
 * names the item's id, so a share made in the first dialog can be opened and imported in the
 * second. Tests set saveTo or openFrom before the click that asks for a file, because the pickers
 * read them at that moment. The running task becomes ready when its dialog has closed, and a
 * dialog still open at the end is closed by the fixture. Two tests without a window check file
 * names and the reading of the preview.
 */
#include "vault_ui/share/share_item_dialog.h"
#include "vault_ui/share/share_open_dialog.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/sharing/item_share_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/common/core_failure.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "platform/rx/rx.h"
#include "vault_ui/utils/save_file.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Seals "<item id>|<seconds>" under a key; opening checks the key and hands
// back the item as the core does; an import adds it to the in-memory vault.
class FakeShare final : public ItemShareService {
public:
    // The container is borrowed, not owned. The fixture passes its address before the container
    // has been constructed, so the pointer may be stored here but not used.
    explicit FakeShare(rx::Container* container) : container_(container) {}
    QCoro::Task<ShareEnvelopeOutcome> createEnvelope(QString itemId, qint64 lifetimeSeconds) override
    {
        // Recorded so that a test can tell which lifetime the dialog passed on.
        lifetimes.append(lifetimeSeconds);
        co_return ShareEnvelopeOutcome{u"QZSHARE1:%1|%2"_s.arg(itemId).arg(lifetimeSeconds),
                                       u"QZS1-ABCDE-FGHIJ"_s};
    }
    QCoro::Task<QString> openEnvelope(QString envelope, QString shareKey) override
    {
        // Recorded before the key is checked, so a refused key is listed too, and an empty list
        // means the dialog did not call the service at all.
        keys.append(shareKey);
        // An exact comparison: blanks left around the key would be refused. The two refusals throw
        // different types, a plain runtime_error here and a CoreFailureError for a text that is no
        // share.
        if (shareKey != u"QZS1-ABCDE-FGHIJ"_s)
            throw std::runtime_error("FfiError.crypto(field0: share key does not open this envelope)");
        if (!envelope.startsWith(u"QZSHARE1:"_s))
            throw CoreFailureError(CoreErrorKind::invalidInput, "not a share envelope");
        // A prepared reply replaces the item's JSON, but the key and the prefix have been checked
        // by then and must still be right.
        if (!reply.isEmpty())
            co_return reply;
        // The prefix "QZSHARE1:" is 9 characters long: "QZSHARE1:bank|3600" leaves "bank|3600",
        // and the part before the bar is "bank".
        const QString id = envelope.mid(9).section(QLatin1Char('|'), 0, 0);
        // The item is used without a check, so the id in the envelope must exist in the vault
        // unless reply is set.
        const auto item = container_->notifier(vaultServiceProvider).get(id);
        QJsonObject login{{u"username"_s, item->username().value_or(QString())},
                          {u"password"_s, item->password().value_or(QString())}};
        QJsonObject out{{u"title"_s, item->title()},
                        {u"body"_s, QJsonObject{{u"Login"_s, login}}}};
        co_return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
    }
    QCoro::Task<QString> importToVault(QString envelope, QString shareKey) override
    {
        // Goes through openEnvelope(), so an import needs the right key as well and adds a second
        // entry to keys.
        QCoro::Task<QString> open = openEnvelope(envelope, shareKey);
        const QJsonObject obj = QJsonDocument::fromJson((co_await open).toUtf8()).object();
        VaultItemFields v;
        // A fixed id, by which the test finds the imported item. Of the shared content this fake
        // takes over the title alone.
        v.id = u"imported"_s;
        v.title = obj.value(u"title"_s).toString();
        v.createdAt = QDateTime::currentDateTimeUtc();
        v.updatedAt = v.createdAt;
        container_->notifier(vaultServiceProvider).create(VaultItem(v));
        co_return u"imported"_s;
    }

    QList<qint64> lifetimes;
    QStringList keys;
    // Left empty, the real item is returned; set, it lets a test feed the dialog text of any
    // shape.
    QString reply;

private:
    rx::Container* container_;
};

// One notch of the wheel, downwards, over `target`.
void shareWheelDown(QWidget* target)
{
    // 120 is one notch of an ordinary wheel, and a negative y turns it towards the user, which
    // scrolls down.
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
}

// Whether all of `w` lies inside `area`'s visible part.
bool shareInView(const QScrollArea* area, const QWidget* w)
{
    // The position is translated into the viewport's coordinates, so w must be inside that
    // viewport. A widget that is cut off at an edge counts as not in view.
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return area->viewport()->rect().contains(r);
}

// Members are built in the order they are declared, and the constructor relies on it: usage keeps
// its file in dir, and the container's overrides take clipboard, usage and share, so all of these
// come first. They are also destroyed after the container.
class ShareDialogsTest : public testing::HelperWindowTest {
protected:
    ShareDialogsTest()
        : usage(std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("prefs.ini")), clock)),
          share(std::make_shared<FakeShare>(&container)),
          container(clock,
                    {rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                     rx::overrideWithValue(usageStatsServiceProvider, usage),
                     rx::overrideWith(itemShareServiceProvider,
                                      [this](rx::Ref&) -> std::shared_ptr<ItemShareService> { return share; }),
                     rx::overrideWithValue(saveLocationPickerProvider,
                                           SaveLocationPicker([this](QWidget*, QString name, QList<AcceptedTypeGroup>)
                                                                  -> QCoro::Task<std::optional<QString>> {
                                               // Keeps the file name the dialog proposed; the file
                                               // itself goes to saveTo, whatever the proposal was.
                                               suggested = name;
                                               // Read when the dialog asks, not when the fixture is
                                               // built, so a test can set the path after the
                                               // container exists.
                                               const std::optional<QString> to = saveTo;
                                               co_return to;
                                           })),
                     rx::overrideWithValue(shareFilePickerProvider,
                                           OpenFilePicker([this](QWidget*, QList<AcceptedTypeGroup>)
                                                              -> QCoro::Task<std::optional<QString>> {
                                               // Also read at the click, which lets one test offer
                                               // several files in turn to the same dialog.
                                               const std::optional<QString> from = openFrom;
                                               co_return from;
                                           }))})
    {
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        // High enough to show the dialog without scrolling; the tests about small windows resize
        // it themselves.
        window.resize(800, 900);
        settle();
    }

    void TearDown() override
    {
        // Presses the closing button of a dialog that a test left open, so that its task can
        // finish while the container and the window still exist.
        if (auto* action = window.findChild<ZavixButton*>(u"shareDialogAction"_s))
            click(action);
        settle();
        HelperWindowTest::TearDown();
    }

    template <typename T>
    T* find(const char* name) const
    {
        const QList<T*> all = window.findChildren<T*>(QString::fromLatin1(name));
        for (T* w : all) {
            // Hidden widgets of the same name are passed over, so null means that nothing of that
            // name is on show. Tests rely on this to see which step of a dialog is up. The
            // question is asked relative to the window, so the answer does not depend on the
            // window itself being shown.
            if (w->isVisibleTo(&window))
                return w;
        }
        return nullptr;
    }
    void click(QWidget* w)
    {
        // A missing widget fails the test, but the assertion returns from this helper alone and
        // the test carries on after the call.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void addItem()
    {
        VaultItemFields v;
        v.id = u"bank"_s;
        // The spaces, slash and hash exercise the file name rule, and the password has 12
        // characters, which the masked preview repeats as 12 dots.
        v.title = u"My Bank / Online #1"_s;
        v.username = u"ann"_s;
        v.password = u"hunter2-long"_s;
        v.createdAt = QDateTime::currentDateTimeUtc();
        v.updatedAt = v.createdAt;
        container.notifier(vaultServiceProvider).create(VaultItem(v));
    }
    QString openError() const
    {
        auto* label = find<ZavixLabel>("shareOpenError");
        // No label on show and a label without text both give an empty string, which the tests
        // take as "no error".
        return label ? label->text() : QString();
    }
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        // The file is closed when f goes out of scope, so the bytes are on hand once the helper
        // returns.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<UsageStatsService> usage;
    std::shared_ptr<FakeShare> share;
    rx::Container container;
    std::optional<QString> saveTo;
    std::optional<QString> openFrom;
    QString suggested;
    // Holds the dialog's task while the test works on the widgets; isReady() then tells that the
    // dialog has closed.
    QCoro::Task<void> running;
};

// Letters, digits, hyphens and underscores stay. A run of anything else becomes one underscore: "
// / " turns into "_", and so does the "../../" at the front of the path, which leaves no separator
// in the name. An empty title adds nothing, and the number still gives a name.
TEST(ShareFileName, RunsOfOtherCharactersBecomeOneUnderscore)
{
    const std::pair<const char*, const char*> cases[] = {
        {"My Bank / Online #1", "My_Bank_Online_1-42.qzshare"},
        {"keep-this_one", "keep-this_one-42.qzshare"},
        {"网银", "_-42.qzshare"},
        {"", "-42.qzshare"},
        {"../../etc/passwd", "_etc_passwd-42.qzshare"},
    };
    for (const auto& [title, name] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(ShareItemDialog::suggestedFileName(QString::fromUtf8(title), 42), QString::fromUtf8(name));
    }
}

TEST_F(ShareDialogsTest, SharedFileIsPrivateAndOpensAndImportsIntoTheList)
{
    addItem();
    saveTo = dir.filePath(u"out.qzshare"_s);
    running = ShareItemDialog::show(&window, container, u"bank"_s, u"My Bank / Online #1"_s);
    settle();
    // "7 days", the last chip.
    auto* chips = window.findChild<QWidget*>(u"shareTtlChips"_s);
    ASSERT_NE(chips, nullptr);
    // The chips share one widget, so the last one is reached by position: 10 pixels in from the
    // right edge, at half the height.
    QTest::mouseClick(chips, Qt::LeftButton, {}, QPoint(chips->width() - 10, chips->height() / 2));
    click(find<ZavixButton>("shareGenerate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ZavixButton>("shareSave") != nullptr; }));
    // 7 × 86400 seconds, which shows that the click hit the "7 days" chip.
    EXPECT_EQ(share->lifetimes, (QList<qint64>{604800}));
    click(find<ZavixButton>("shareSave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(*saveTo); }));
    EXPECT_TRUE(suggested.startsWith(u"My_Bank_Online_1-"_s));
    // Asks for the owner's and other people's bits, but not for the separate "User" bits, which Qt
    // reports in addition for whoever runs the test. What remains must be read and write for the
    // owner and nothing for the group or others.
    EXPECT_EQ(QFile::permissions(*saveTo) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(toastText(), u"Saved to "_s + *saveTo);
    // The key is masked until revealed; copying needs no reveal.
    auto* keyField = find<ZavixInput>("shareKey");
    ASSERT_NE(keyField, nullptr);
    EXPECT_TRUE(keyField->isObscured());
    // The field holds the key all the time; what changes with the reveal button is the text it
    // displays.
    EXPECT_NE(keyField->lineEdit()->displayText(), u"QZS1-ABCDE-FGHIJ"_s);
    click(find<ZavixButton>("shareCopyKey"));
    EXPECT_EQ(clipboard->text(), u"QZS1-ABCDE-FGHIJ"_s);
    EXPECT_TRUE(clipboard->concealed());
    click(find<QWidget>("shareKeyReveal"));
    EXPECT_EQ(keyField->lineEdit()->displayText(), u"QZS1-ABCDE-FGHIJ"_s);
    click(find<QWidget>("shareKeyReveal"));
    EXPECT_TRUE(keyField->isObscured());
    click(find<ZavixButton>("shareDialogAction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }));

    // The file written by the first dialog is the one handed to the second, so this also proves
    // that its content arrived whole.
    openFrom = saveTo;
    running = ShareOpenDialog::show(&window, container);
    settle();
    click(find<ZavixButton>("shareChooseFile"));
    auto* key = find<ZavixInput>("shareKeyInput");
    ASSERT_NE(key, nullptr);
    // The blanks around the key must be gone when it reaches the service. FakeShare would refuse
    // them, and keys.last() shows the bare key.
    QTest::keyClicks(key->lineEdit(), u"  QZS1-ABCDE-FGHIJ \t"_s);
    click(find<ZavixButton>("shareDecrypt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ZavixButton>("shareImport") != nullptr; }));
    EXPECT_EQ(share->keys.last(), u"QZS1-ABCDE-FGHIJ"_s);
    EXPECT_EQ(find<ZavixLabel>("sharePreviewTitle")->text(), u"My Bank / Online #1"_s);
    // The preview masks the password with one dot for each of the 12 characters of "hunter2-long".
    EXPECT_EQ(find<ZavixLabel>("sharePreviewPassword")->text(), QString(12, QChar(0x2022)));
    click(find<ZavixButton>("shareImport"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }));
    EXPECT_TRUE(container.notifier(vaultServiceProvider).get(u"imported"_s).has_value());
    EXPECT_EQ(toastText(), u"Imported into vault"_s);
}

// One dialog stays open throughout and takes the refusals in turn: no file, a file too large, a
// folder, no key, a wrong key, and replies that are not an object. An attempt must not leave
// anything behind that lets the next one through.
TEST_F(ShareDialogsTest, OpeningRefusesMissingPartsOversizedFilesWrongKeysAndNonObjects)
{
    running = ShareOpenDialog::show(&window, container);
    settle();
    auto* key = find<ZavixInput>("shareKeyInput");
    QTest::keyClicks(key->lineEdit(), u"QZS1-ABCDE-FGHIJ"_s);
    click(find<ZavixButton>("shareDecrypt"));
    EXPECT_EQ(openError(), u"Pick a .qzshare file first"_s);

    // Larger than one share: refused from its size, before it is read.
    const QString big = dir.filePath(u"big.qzshare"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without writing any content: one byte above the limit is enough to be
        // refused.
        ASSERT_TRUE(f.resize(kMaxShareFileBytes + 1));
    }
    openFrom = big;
    click(find<ZavixButton>("shareChooseFile"));
    EXPECT_EQ(openError(), u"This file is too large to be a share (over 16 MiB)"_s);
    // The refused file was not kept as the chosen one, so decrypting asks for a file again.
    click(find<ZavixButton>("shareDecrypt"));
    EXPECT_EQ(openError(), u"Pick a .qzshare file first"_s);
    // Up to here the dialog turned everything down by itself, without calling the service.
    EXPECT_TRUE(share->keys.isEmpty());

    openFrom = dir.path(); // a folder
    click(find<ZavixButton>("shareChooseFile"));
    EXPECT_EQ(openError(), u"This is not a file that can be opened"_s);

    const QString good = dir.filePath(u"a.qzshare"_s);
    // No item has the id "x". That does no harm, because the attempts with this file end at the
    // key or are answered from share->reply before the id is looked up.
    writeFile(good, "QZSHARE1:x|3600");
    openFrom = good;
    click(find<ZavixButton>("shareChooseFile"));
    // Choosing a usable file clears the error left by the folder.
    EXPECT_EQ(openError(), QString());
    // Blanks alone count as no key at all.
    key->setText(u"   "_s);
    click(find<ZavixButton>("shareDecrypt"));
    EXPECT_EQ(openError(), u"Paste the QZS1- key"_s);

    key->setText(u"QZS1-WRONG"_s);
    click(find<ZavixButton>("shareDecrypt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openError().isEmpty(); }));
    // The wording is left open; what matters is that there is a message and no way to import.
    EXPECT_NE(openError(), QString());
    EXPECT_EQ(find<ZavixButton>("shareImport"), nullptr);

    // All three are valid JSON, but none is an object, so they get the message about a malformed
    // share.
    const char* malformed[] = {"[1,2]", "\"text\"", "42"};
    const QString malformedText = u"This share is malformed — it may have been truncated or edited. Ask the sender to generate a new one"_s;
    for (const char* reply : malformed) {
        SCOPED_TRACE(reply);
        share->reply = QString::fromUtf8(reply);
        key->setText(u"QZS1-ABCDE-FGHIJ"_s);
        click(find<ZavixButton>("shareDecrypt"));
        EXPECT_EQ(openError(), malformedText);
    }
    // This is not JSON at all. It takes a different path and must show some other message.
    share->reply = u"{not json"_s;
    click(find<ZavixButton>("shareDecrypt"));
    EXPECT_NE(openError(), malformedText);
    EXPECT_FALSE(openError().isEmpty());
}

TEST_F(ShareDialogsTest, AShareFileThatCannotBeWrittenShowsADangerToast)
{
    addItem();
    // The folder does not exist, so the file cannot be created.
    saveTo = dir.filePath(u"no/such/folder/out.qzshare"_s);
    running = ShareItemDialog::show(&window, container, u"bank"_s, u"Bank"_s);
    settle();
    click(find<ZavixButton>("shareGenerate"));
    // No chip was clicked, so this is the preset lifetime of one hour.
    EXPECT_EQ(share->lifetimes, (QList<qint64>{3600}));
    click(find<ZavixButton>("shareSave"));
    ASSERT_NE(currentToast(), nullptr);
    // A failed save must raise a toast too, but not the one that reports success.
    EXPECT_FALSE(toastText().startsWith(u"Saved to"_s));
    EXPECT_FALSE(QFile::exists(*saveTo));
}

TEST_F(ShareDialogsTest, AShortWindowScrollsTheContentBetweenAFixedTitleAndAction)
{
    addItem();
    window.resize(700, 360);
    settle();
    running = ShareItemDialog::show(&window, container, u"bank"_s, u"My Bank / Online #1"_s);
    settle();
    auto* scroll = find<QScrollArea>("shareScroll");
    ASSERT_NE(scroll, nullptr);
    click(find<ZavixButton>("shareGenerate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<ZavixButton>("shareCopyKey") != nullptr; }));
    settle();

    // The card keeps inside the window; the result scrolls within it.
    QWidget* card = find<QWidget>("shareItemCard");
    ASSERT_NE(card, nullptr);
    // The warning paints plain text: no emphasis markers in its wording.
    const QList<HintCard*> hints = card->findChildren<HintCard*>();
    ASSERT_FALSE(hints.isEmpty());
    for (const HintCard* hint : hints)
        EXPECT_FALSE(hint->accessibleDescription().contains(u"**"_s)) << hint->accessibleDescription().toStdString();
    const QRect inWindow(card->mapTo(&window, QPoint(0, 0)), card->size());
    EXPECT_TRUE(window.rect().contains(inWindow));
    QScrollBar* bar = scroll->verticalScrollBar();
    // There must be something to scroll, or the steps below would pass without showing anything.
    ASSERT_GT(bar->maximum(), 0);
    QWidget* copyKey = find<ZavixButton>("shareCopyKey");
    // The button starts outside the visible part, so finding it in view later is the work of the
    // wheel.
    EXPECT_FALSE(shareInView(scroll, copyKey));
    // Stops at the lower end, or after 40 notches if the bar does not move, so a fault cannot hang
    // the test.
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
        shareWheelDown(scroll->viewport());
    settle();
    EXPECT_TRUE(shareInView(scroll, copyKey));
    click(copyKey);
    EXPECT_EQ(clipboard->text(), u"QZS1-ABCDE-FGHIJ"_s);
    // "Cancel" is never scrolled away.
    QWidget* action = find<ZavixButton>("shareDialogAction");
    EXPECT_TRUE(window.rect().contains(QRect(action->mapTo(&window, QPoint(0, 0)), action->size())));

    // Tall enough again: the card is exactly its content, nothing scrolls.
    window.resize(800, 900);
    settle();
    EXPECT_EQ(bar->maximum(), 0);
    // The card is as high as its content needs at this width, with neither a cut nor empty space
    // left from the short window.
    EXPECT_EQ(card->height(), card->heightForWidth(card->width()));
    EXPECT_TRUE(shareInView(scroll, copyKey));
}

// The toast on screen with its margins, in the window's coordinates.
QRect shareToastArea(const ToastWidget* toast, const QWidget* window)
{
    return QRect(toast->mapTo(window, QPoint(0, 0)), toast->size());
}

// The outcome toasts show at the bottom of the window. However short the
// window (the quick-access panel is 520 high), the card keeps clear of them,
// so a toast never hides the dialog's controls.
TEST_F(ShareDialogsTest, OutcomeToastsLeaveTheCardAndItsControlsFree)
{
    addItem();
    // The size of the quick-access panel, a window so low that the content scrolls, and one with
    // room to spare.
    const QSize sizes[] = {{780, 520}, {700, 360}, {800, 900}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(u"%1x%2"_s.arg(size.width()).arg(size.height()).toStdString());
        window.resize(size);
        settle();
        saveTo = dir.filePath(u"toast.qzshare"_s);
        running = ShareItemDialog::show(&window, container, u"bank"_s, u"Bank"_s);
        settle();
        click(find<ZavixButton>("shareGenerate"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<ZavixButton>("shareSave") != nullptr; }));
        QWidget* card = find<QWidget>("shareItemCard");
        ASSERT_NE(card, nullptr);
        // Taken once the result is shown, and used for both toasts.
        const QRect cardRect(card->mapTo(&window, QPoint(0, 0)), card->size());
        EXPECT_TRUE(window.rect().contains(cardRect));

        for (const char* button : {"shareSave", "shareCopyKey"}) {
            SCOPED_TRACE(button);
            // In a low window the button can be scrolled out of sight; it is brought into view
            // before the click.
            if (auto* scroll = find<QScrollArea>("shareScroll"))
                scroll->ensureWidgetVisible(find<ZavixButton>(button), 0, 0);
            settle();
            click(find<ZavixButton>(button));
            ToastWidget* toast = currentToast();
            ASSERT_NE(toast, nullptr);
            ASSERT_FALSE(toastText().isEmpty());
            EXPECT_FALSE(shareToastArea(toast, &window).intersects(cardRect))
                << "toast " << toastText().toStdString() << " over the card";
            QWidget* action = find<ZavixButton>("shareDialogAction");
            // Asks the window what lies on top at the button's middle. A toast spread over it
            // would be returned instead; a child of the button is as good as the button itself.
            QWidget* hit = window.childAt(action->mapTo(&window, action->rect().center()));
            EXPECT_TRUE(hit == action || action->isAncestorOf(hit))
                << "the action is under " << (hit ? hit->metaObject()->className() : "nothing");
        }
        click(find<ZavixButton>("shareDialogAction"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.isReady(); }));
        // Removes the file, so the next size saves to a free path again.
        QFile::remove(*saveTo);
    }
}

// One JSON text and what is read from it. An unset optional means the value is absent or unusable,
// which is not the same as an empty string.
struct PreviewCase {
    const char* label;
    const char* json;
    const char* title;
    std::optional<QString> website, username, password;
};

// A "Login" object is preferred to "login", but a null one gives way. For the website just the
// first entry of urls is looked at: if it has no url, a later one is not tried. A username of 5 is
// not a string and counts as absent, and a body that is a list leaves all three values unset.
TEST(SharedItemPreviewRead, OnlyTheDocumentedKeysAreReadWithTheirFallbacks)
{
    const PreviewCase cases[] = {
        {"lower-case login", R"({"title":"A","body":{"login":{"username":"u","password":"p"}}})", "A", std::nullopt,
         u"u"_s, u"p"_s},
        {"Login wins over login", R"({"title":"A","body":{"Login":{"username":"U"},"login":{"username":"u"}}})", "A",
         std::nullopt, u"U"_s, std::nullopt},
        {"null Login falls back", R"({"title":"A","body":{"Login":null,"login":{"password":"p"}}})", "A", std::nullopt,
         std::nullopt, u"p"_s},
        {"no title", R"({"body":{}})", "(untitled)", std::nullopt, std::nullopt, std::nullopt},
        {"first url only", R"({"title":"A","body":{"login":{"urls":[{"x":1},{"url":"https://b"}]}}})", "A",
         std::nullopt, std::nullopt, std::nullopt},
        {"first url", R"({"title":"A","body":{"login":{"urls":[{"url":"https://a"}],"username":5}}})", "A",
         u"https://a"_s, std::nullopt, std::nullopt},
        {"body not an object", R"({"title":"A","body":[1]})", "A", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.label);
        const SharedItemPreview p = SharedItemPreview::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(p.title, QString::fromUtf8(c.title));
        EXPECT_EQ(p.website, c.website);
        EXPECT_EQ(p.username, c.username);
        EXPECT_EQ(p.password, c.password);
    }
    // The mask follows the password's length between 8 and 24 dots: 3 characters are shown as 8,
    // 12 as 12 and 40 as 24. Very short and very long passwords therefore do not give away their
    // length.
    EXPECT_EQ(ShareOpenDialog::maskOf(u"abc"_s).size(), 8);
    EXPECT_EQ(ShareOpenDialog::maskOf(QString(40, QLatin1Char('x'))).size(), 24);
    EXPECT_EQ(ShareOpenDialog::maskOf(QString(12, QLatin1Char('x'))).size(), 12);
}

} // namespace
} // namespace pelmora::ui
