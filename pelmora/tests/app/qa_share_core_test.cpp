// Sharing over the real vault core: an item shared from the quick-access
// panel ("/share") is sealed by the core for seven days and saved as a
// private file; in a second data directory the open-shared-item dialog opens
// it with its key until it expires, and shows the error line for a wrong
// key, a cut file and an expired one.
#include "pelmora/tests/app/entry_fixture.h"

#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_toast.h"
#include "pelmora/app/qa_panel_app.h"
#include "vault_ui/quick_access/quick_access_dialog.h"
#include "vault_ui/share/share_open_dialog.h"
#include "vault_ui/utils/save_file.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <atomic>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

const QString kShareCorePanelChannel = QString::fromLatin1(kQaPanelChannel);
constexpr qint64 kSevenDaysMs = 604800LL * 1000;

class QaShareOverCore : public EntryFixture {
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        recordHostCalls(kShareCorePanelChannel);
        // The panel window's size: the sharing dialog must fit by scrolling.
        window->resize(780, 520);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        stage = window.get();
    }

    // The recipient's core reads its time through `clockOffsetMs`.
    void moveToRecipient()
    {
        moveTo(u"recipient"_s);
        core::SessionConfig config = core::testing::fastConfig(dataPath.toStdString());
        config.clock = [offset = &clockOffsetMs] { return QDateTime::currentMSecsSinceEpoch() + offset->load(); };
        core::processCore().reconfigure(config);
        createVault();
    }

    UiInstance* startPanel()
    {
        EntryContext c = context(stage);
        c.extraOverrides.push_back(rx::overrideWithValue(
            ui::saveLocationPickerProvider,
            ui::SaveLocationPicker([this](QWidget*, QString name, QList<ui::AcceptedTypeGroup>)
                                       -> QCoro::Task<std::optional<QString>> {
                suggestedName = name;
                co_return std::optional<QString>(savePath);
            })));
        c.extraOverrides.push_back(rx::overrideWithValue(
            ui::shareFilePickerProvider,
            ui::OpenFilePicker(
                [this](QWidget*, QList<ui::AcceptedTypeGroup>) -> QCoro::Task<std::optional<QString>> {
                    co_return std::optional<QString>(openPath);
                })));
        return start(qaMain(c));
    }

    template <typename T>
    T* shown(const char* name) const
    {
        for (T* w : stage->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(stage))
                return w;
        }
        return nullptr;
    }
    void settle()
    {
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pelmora::testing::drainEvents();
    }
    // Scrolls the sharing dialog until `w` is in view, then clicks it.
    void clickInView(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        if (auto* scroll = shown<QScrollArea>("shareScroll"))
            scroll->ensureWidgetVisible(w, 0, 0);
        settle();
        const QPoint centre = w->mapTo(stage, w->rect().center());
        ASSERT_TRUE(stage->rect().contains(centre)) << "outside the window";
        // Nothing over it, not even an outcome toast.
        QWidget* hit = stage->childAt(centre);
        ASSERT_TRUE(hit == w || w->isAncestorOf(hit))
            << "covered by " << (hit ? hit->metaObject()->className() : "nothing");
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    QString toastShown() const
    {
        auto* queue = OverlayHost::of(stage)->findChild<ToastQueue*>();
        ToastWidget* toast = queue ? queue->current() : nullptr;
        return toast && !toast->isExiting() ? toast->message() : QString();
    }
    // The window the instance under test fills.
    QWidget* stage = nullptr;
    QString savePath;
    QString openPath;
    QString suggestedName;
    std::atomic<qint64> clockOffsetMs{0};
};

TEST_F(QaShareOverCore, ASevenDayEnvelopeFromThePanelOpensElsewhereUntilItExpires)
{
    createVault();
    wire::ItemInput input;
    input.title = "GitHub";
    input.tags = {"ai-readable", "work"};
    input.body = wire::ItemBodyDto::Login{"ann", "s3cret-pw", {{"https://github.com", {}}}, std::nullopt, std::nullopt};
    pelmora::testing::waitFor(bridge::createItem(setup, input, std::nullopt));

    UiInstance* qa = startPanel();
    ASSERT_TRUE(qa);
    pelmora::testing::waitFor(hub.invokeApp(u"qa"_s, kShareCorePanelChannel, u"shown"_s,
                                            QVariantMap{}));
    auto* bar = shown<ZavixSearchBar>("qaSearch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = shown<ZavixSearchBar>("qaSearch")) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !qa->container().notifier(vaultServiceProvider).items().isEmpty(); }, 10000));
    settle();
    QTest::keyClicks(bar->lineEdit(), u"/share"_s);
    QTest::keyClick(bar->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<QWidget>("shareTtlChips") != nullptr; }, 10000));

    // "7 days", the last chip; then the envelope.
    QWidget* chips = shown<QWidget>("shareTtlChips");
    QTest::mouseClick(chips, Qt::LeftButton, {}, QPoint(chips->width() - 10, chips->height() / 2));
    const qint64 madeAfter = QDateTime::currentMSecsSinceEpoch();
    clickInView(shown<ZavixButton>("shareGenerate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ZavixButton>("shareSave") != nullptr; }, 10000));
    const qint64 madeBefore = QDateTime::currentMSecsSinceEpoch();

    // The dialog fits the panel window; its content scrolls.
    QWidget* card = shown<QWidget>("shareItemCard");
    ASSERT_NE(card, nullptr);
    EXPECT_LE(card->height(), window->height());
    EXPECT_TRUE(window->rect().contains(shown<ZavixButton>("shareDialogAction")->mapTo(window.get(), QPoint(1, 1))));

    savePath = dataDir.filePath(u"github.qzshare"_s);
    clickInView(shown<ZavixButton>("shareSave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(savePath); }, 10000))
        << "asked: " << suggestedName.toStdString() << " toast: " << toastShown().toStdString();
    EXPECT_TRUE(suggestedName.startsWith(u"GitHub-"_s));
    EXPECT_EQ(QFile::permissions(savePath) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner)
        << "only the owner may read a share file";
    const QString key = shown<ZavixInput>("shareKey")->text();
    ASSERT_TRUE(key.startsWith(u"QZS1-"_s));
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray envelope = saved.readAll();
    EXPECT_EQ(QString::fromUtf8(envelope), shown<ZavixInput>("shareEnvelope")->text());
    EXPECT_TRUE(toastShown().endsWith(savePath)) << toastShown().toStdString();
    // The toast leaves the dialog's action free: it closes at once.
    clickInView(shown<ZavixButton>("shareDialogAction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"close"_s) == 1; }, 10000))
        << "the panel closes after sharing";

    // A truncated copy beside it.
    const QString cut = dataDir.filePath(u"cut.qzshare"_s);
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(envelope.left(envelope.size() / 2));
    }

    // The recipient: another data directory, another vault, and the
    // open-shared-item dialog over the core there, driven as a person would.
    moveToRecipient();
    UiInstance* other = startPanel();
    ASSERT_TRUE(other);
    QCoro::Task<void> opening = ui::ShareOpenDialog::show(stage, other->container());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ZavixButton>("shareChooseFile") != nullptr; }, 10000));
    settle();
    const auto typeKey = [&](const QString& text) {
        QLineEdit* field = shown<ZavixInput>("shareKeyInput")->lineEdit();
        field->clear();
        QTest::keyClicks(field, text);
    };
    const auto openError = [&] {
        auto* line = shown<ZavixLabel>("shareOpenError");
        return line ? line->text() : QString();
    };
    QString wrongKey = key;
    wrongKey[wrongKey.size() - 1] = wrongKey.back() == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    struct RefusedCase {
        const char* name;
        QString file;
        QString key;
        qint64 offsetMs;
        const char* says;
        const char* saysZh = ""; // the same, when the panel speaks Chinese
    };
    const RefusedCase refused[] = {
        {"wrong key", savePath, wrongKey, 0, ""},
        {"truncated file", cut, key, 0, ""},
        // Made at the latest at madeBefore: seven days on, it is gone.
        {"expired", savePath, key, madeBefore + kSevenDaysMs - QDateTime::currentMSecsSinceEpoch() + 60000,
         "expired", "已过期"},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.name);
        clockOffsetMs = c.offsetMs;
        openPath = c.file;
        clickInView(shown<ZavixButton>("shareChooseFile"));
        EXPECT_EQ(shown<ZavixButton>("shareChooseFile")->label(), QFileInfo(c.file).fileName());
        EXPECT_EQ(openError(), QString()) << "a new pick clears the error";
        typeKey(c.key);
        clickInView(shown<ZavixButton>("shareDecrypt"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !openError().isEmpty(); }, 10000));
        EXPECT_TRUE(openError().contains(QString::fromLatin1(c.says)) || openError().contains(QString::fromUtf8(c.saysZh)))
            << openError().toStdString();
        EXPECT_EQ(shown<QWidget>("sharePreviewTitle"), nullptr);
    }

    // A minute before seven days have passed (24 hours would have expired):
    // the key, pasted with a line break, opens it.
    clockOffsetMs = madeAfter + kSevenDaysMs - QDateTime::currentMSecsSinceEpoch() - 60000;
    openPath = savePath;
    clickInView(shown<ZavixButton>("shareChooseFile"));
    shown<ZavixInput>("shareKeyInput")->lineEdit()->clear();
    QGuiApplication::clipboard()->setText(key + u"\n"_s);
    QTest::keyClick(shown<ZavixInput>("shareKeyInput")->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    clickInView(shown<ZavixButton>("shareDecrypt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<ZavixLabel>("sharePreviewTitle") != nullptr; }, 10000))
        << openError().toStdString();
    EXPECT_EQ(shown<ZavixLabel>("sharePreviewTitle")->text(), u"GitHub"_s);
    EXPECT_EQ(shown<ZavixLabel>("sharePreviewPassword")->text(), QString(9, QChar(0x2022))) << "masked";

    // Imported: the list reloads with the item, without the reserved tag.
    // The toast is watched for while the dialog closes: on a loaded machine it
    // can be leaving again by the time the dialog has gone.
    clickInView(shown<ZavixButton>("shareImport"));
    bool importedToast = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            importedToast = importedToast || toastShown() == u"已导入到保险库"_s;
            return opening.isReady() && importedToast;
        },
        10000))
        << openError().toStdString() << (importedToast ? "" : " no toast in the instance's default language");
    VaultService& vault = other->container().notifier(vaultServiceProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.items().size() == 1; }, 10000));
    EXPECT_EQ(vault.items()[0].title(), u"GitHub"_s);
    EXPECT_EQ(vault.items()[0].tags(), QStringList{u"work"_s}) << "no reserved tag from outside";
}

} // namespace
