// Sharing over the real vault core: an item shared from the quick-access
// panel ("/share") is sealed by the core for seven days and saved as a
// private file; in a second data directory the core opens it with its key
// until it expires, and refuses a wrong key, a cut file and an expired one.
#include "entry_fixture.h"

#include "app_core/services/quick_access_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/components/toast_widget.h"
#include "pelmora/app/qa_panel_app.h"
#include "vault_ui/quick_access/quick_access_dialog.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/vault/share/share_open_dialog.h"

#include "app_core/services/item_share_service.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <atomic>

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
        moveTo(QStringLiteral("recipient"));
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
        // Nothing over it (a toast goes after a while, as a person would wait).
        QWidget* hit = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                hit = stage->childAt(centre);
                return hit == w || w->isAncestorOf(hit);
            },
            15000))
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
    pelmora::testing::waitFor(hub.invokeApp(QStringLiteral("qa"), kShareCorePanelChannel, QStringLiteral("shown"),
                                            QVariantMap{}));
    auto* bar = shown<ZavixSearchBar>("qaSearch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = shown<ZavixSearchBar>("qaSearch")) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !qa->container().notifier(vaultServiceProvider).items().isEmpty(); }, 10000));
    settle();
    QTest::keyClicks(bar->lineEdit(), QStringLiteral("/share"));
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

    savePath = dataDir.filePath(QStringLiteral("github.qzshare"));
    clickInView(shown<ZavixButton>("shareSave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(savePath); }, 10000))
        << "asked: " << suggestedName.toStdString() << " toast: " << toastShown().toStdString();
    EXPECT_TRUE(suggestedName.startsWith(QStringLiteral("GitHub-")));
    EXPECT_EQ(QFile::permissions(savePath) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner)
        << "only the owner may read a share file";
    const QString key = shown<ZavixInput>("shareKey")->text();
    ASSERT_TRUE(key.startsWith(QStringLiteral("QZS1-")));
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray envelope = saved.readAll();
    EXPECT_EQ(QString::fromUtf8(envelope), shown<ZavixInput>("shareEnvelope")->text());
    EXPECT_TRUE(toastShown().endsWith(savePath)) << toastShown().toStdString();
    // The toast sits over the dialog's action until it goes; it stays while
    // the pointer rests on it.
    QTest::mouseMove(window.get(), QPoint(2, 2));
    clickInView(shown<ZavixButton>("shareDialogAction"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countHostCalls(QStringLiteral("close")) == 1; }, 10000))
        << "the panel closes after sharing";

    // A truncated copy beside it.
    const QString cut = dataDir.filePath(QStringLiteral("cut.qzshare"));
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(envelope.left(envelope.size() / 2));
    }

    // The recipient: another data directory, another vault, the core's open
    // path through the panel instance's share service there.
    moveToRecipient();
    UiInstance* other = startPanel();
    ASSERT_TRUE(other);
    ItemShareService& share = *other->container().read(itemShareServiceProvider);
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::ReadOnly));
    const QString cutText = QString::fromUtf8(cutFile.readAll());
    const QString text = QString::fromUtf8(envelope);

    struct RefusedCase {
        const char* name;
        QString envelope;
        QString key;
        qint64 offsetMs;
    };
    const RefusedCase refused[] = {
        {"wrong key", text, QStringLiteral("QZS1-AAAAA-BBBBB-CCCCC-DDDDD-EEEEE-FFFFF-GGGGG-HHHHH"), 0},
        {"truncated file", cutText, key, 0},
        // Made at the latest at madeBefore: seven days on, it is gone.
        {"expired", text, key, madeBefore + kSevenDaysMs - QDateTime::currentMSecsSinceEpoch() + 60000},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.name);
        clockOffsetMs = c.offsetMs;
        bool refusedByCore = false;
        try {
            pelmora::testing::waitFor(share.openEnvelope(c.envelope, c.key));
        } catch (const std::exception&) {
            refusedByCore = true;
        }
        EXPECT_TRUE(refusedByCore);
    }

    // A minute before seven days have passed (24 hours would have expired):
    // it opens and imports into the list, without the reserved tag.
    clockOffsetMs = madeAfter + kSevenDaysMs - QDateTime::currentMSecsSinceEpoch() - 60000;
    const QJsonObject opened =
        QJsonDocument::fromJson(pelmora::testing::waitFor(share.openEnvelope(text, key)).toUtf8()).object();
    EXPECT_EQ(opened.value(QStringLiteral("title")).toString(), QStringLiteral("GitHub"));
    pelmora::testing::waitFor(share.importToVault(text, key));
    VaultService& vault = other->container().notifier(vaultServiceProvider);
    pelmora::testing::waitFor(vault.refresh());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.items().size() == 1; }, 10000));
    EXPECT_EQ(vault.items()[0].title(), QStringLiteral("GitHub"));
    EXPECT_EQ(vault.items()[0].tags(), QStringList{QStringLiteral("work")}) << "no reserved tag from outside";
}

} // namespace
