// The vault home of the running application over the real vault core: items
// of every kind made through the vault service, found by pinyin and by a
// word in their notes, moved through by keys, a password copied with the
// shortcut (emptied after its delay on a virtual clock), and the lock
// shortcut leaving nothing behind until unlocked again.
#include "pelmora/tests/app/routed_fixture.h"

#include "pelmora/app/pelmora_app_view.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/lock/lock_app.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/toast_widget.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_toast.h"
#include "platform/clock/virtual_scheduler.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

class HomeOverCore : public RoutedEntryFixture {
protected:
    void SetUp() override
    {
        RoutedEntryFixture::SetUp();
        window->resize(1280, 800);
    }

    QStringList titles(const ui::ItemListPanel* list) const
    {
        QStringList out;
        for (const VaultItem& item : list->visibleItems())
            out << item.title();
        return out;
    }
    void typeInSearch(ui::ItemListPanel* list, const QString& text)
    {
        QLineEdit* field = list->searchBar()->lineEdit();
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    QString toastText() const
    {
        auto* queue = OverlayHost::of(window.get())->findChild<ToastQueue*>();
        ToastWidget* toast = queue ? queue->current() : nullptr;
        return toast ? toast->message() : QString();
    }

    // The clipboard service's clock where a test steps it, and the host's concealed writes.
    platform::VirtualScheduler clipboardClock;
    int concealedWrites = 0;
};

// One item of each kind, two Chinese titles and a note whose word is only in its text.
std::vector<VaultItem> homeOverCoreItems()
{
    std::vector<VaultItem> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int k = 0; k < kItemKindCount; ++k) {
        VaultItemFields f;
        f.kind = ItemKind(k);
        f.title = u"Kind %1"_s.arg(k, 2, 10, QLatin1Char('0'));
        f.createdAt = f.updatedAt = now;
        items.emplace_back(std::move(f));
    }
    VaultItemFields bank;
    bank.kind = ItemKind::login;
    bank.title = u"招商银行"_s;
    bank.username = u"mei"_s;
    bank.password = u"cmb-secret-1"_s;
    bank.urls = {u"https://cmbchina.example"_s};
    bank.createdAt = bank.updatedAt = now;
    items.emplace_back(std::move(bank));
    VaultItemFields other;
    other.kind = ItemKind::login;
    other.title = u"工商银行"_s;
    other.createdAt = other.updatedAt = now;
    items.emplace_back(std::move(other));
    VaultItemFields note;
    note.kind = ItemKind::secureNote;
    note.title = u"Locker"_s;
    note.notes = u"combination aurora 4711"_s;
    note.createdAt = note.updatedAt = now;
    items.emplace_back(std::move(note));
    return items;
}

TEST_F(HomeOverCore, FindReadCopyLockAndUnlockAgain)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    recordHostCalls(QString::fromLatin1(kSecureClipboardChannel));
    EntryContext c = context();
    c.clipboard = QGuiApplication::clipboard(); // the lock clears a copy that is still ours
    UiInstance* instance = startRouted(c);
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    unlockWith(QString::fromLatin1(kMaster));

    VaultService& vault = container.notifier(vaultServiceProvider);
    const std::vector<VaultItem> items = homeOverCoreItems();
    for (const VaultItem& item : items)
        vault.create(item);
    pelmora::testing::waitFor(vault.whenIdle(), 60000);
    const int total = int(items.size());

    ui::VaultHomePage* home = waitHome();
    ASSERT_NE(home, nullptr);
    ui::ItemListPanel* list = home->listPanel();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(list->visibleItems().size()) == total; }, 20000))
        << list->visibleItems().size();

    // Pinyin initials and full pinyin; a word only in a note's text.
    for (const char* typed : {"zsyh", "zhaoshang"}) {
        SCOPED_TRACE(typed);
        typeInSearch(list, QString::fromLatin1(typed));
        EXPECT_TRUE(QTest::qWaitFor([&] { return titles(list) == QStringList{u"招商银行"_s}; }, 10000))
            << titles(list).join(u',').toStdString();
    }
    typeInSearch(list, u"aurora"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(list) == QStringList{u"Locker"_s}; }, 10000))
        << titles(list).join(u',').toStdString();
    // Clearing does not wait for the pause after typing.
    typeInSearch(list, QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(int(list->visibleItems().size()), total);

    // Down and Up move the selection through the listed order.
    const std::optional<QString> first = container.read(selectedItemIdProvider);
    ASSERT_TRUE(first.has_value());
    list->listView()->setFocus();
    QTest::keyClick(list->listView(), Qt::Key_Down);
    const std::optional<QString> second = container.read(selectedItemIdProvider);
    EXPECT_NE(second, first);
    QTest::keyClick(list->listView(), Qt::Key_Up);
    EXPECT_EQ(container.read(selectedItemIdProvider), first);

    // Ctrl+Shift+C from the search field: the bank's password, concealed, and the toast.
    QApplication::setActiveWindow(window.get());
    typeInSearch(list, u"zsyh"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(list) == QStringList{u"招商银行"_s}; }, 10000));
    list->chooseItem(list->visibleItems().front());
    QTest::keyClick(list->searchBar()->lineEdit(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"setConcealed"_s) == 1; }, 10000));
    EXPECT_EQ(hostCalls.back().arguments.toMap().value(u"text"_s).toString(),
              u"cmb-secret-1"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(u"Copied Password"_s); }, 5000))
        << toastText().toStdString();
    EXPECT_TRUE(container.read(clipboardSecurityServiceProvider)->clearPending());

    // Ctrl+L from the search field: the unlock page, nothing of the vault kept.
    QTest::keyClick(list->searchBar()->lineEdit(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return vault.items().isEmpty(); }, 10000));
    EXPECT_EQ(container.read(selectedItemIdProvider), std::nullopt);
    EXPECT_FALSE(container.read(clipboardSecurityServiceProvider)->clearPending());

    // Unlocking shows the list again.
    unlockWith(QString::fromLatin1(kMaster));
    home = waitHome();
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return home->listPanel() && int(home->listPanel()->visibleItems().size()) == total; }, 20000));
}

// The copy from the list goes through the host to the system clipboard; the
// clipboard service runs on a virtual clock, so its delay is stepped, not waited.
TEST_F(HomeOverCore, CopiedPasswordLeavesTheClipboardAtItsTime)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    QClipboard* system = QGuiApplication::clipboard();
    system->setText(u"before"_s);
    // A host that marks the copy as a secret puts it on the system clipboard.
    hub.setHostHandler(QString::fromLatin1(kSecureClipboardChannel),
                       [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                           if (call.method == u"setConcealed"_s) {
                               ++concealedWrites;
                               QGuiApplication::clipboard()->setText(
                                   call.arguments.toMap().value(u"text"_s).toString());
                           }
                           co_return QVariant();
                       });
    EntryContext c = context();
    c.clipboard = system;
    c.extraOverrides.push_back(rx::overrideWith(clipboardSecurityServiceProvider, [this](rx::Ref& ref) {
        return std::make_shared<ClipboardSecurityService>(ref.watch(clipboardAdapterProvider), clipboardClock);
    }));
    UiInstance* instance = startRouted(c);
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    unlockWith(QString::fromLatin1(kMaster));

    VaultService& vault = container.notifier(vaultServiceProvider);
    for (const VaultItem& item : homeOverCoreItems())
        if (item.title() == u"招商银行"_s)
            vault.create(item);
    pelmora::testing::waitFor(vault.whenIdle(), 60000);
    ui::VaultHomePage* home = waitHome();
    ASSERT_NE(home, nullptr);
    ui::ItemListPanel* list = home->listPanel();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleItems().size() == 1; }, 20000));
    const qint64 delayMs = qint64(container.read(clipboardClearSecondsProvider)) * 1000;
    ASSERT_GT(delayMs, 0);

    QApplication::setActiveWindow(window.get());
    const auto copyWithShortcut = [&] {
        list->chooseItem(list->visibleItems().front());
        list->searchBar()->lineEdit()->setFocus();
        const int writes = concealedWrites;
        QTest::keyClick(list->searchBar()->lineEdit(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        return QTest::qWaitFor([&] { return concealedWrites == writes + 1; }, 10000);
    };

    // Kept until the last moment of the delay, emptied at it.
    ASSERT_TRUE(copyWithShortcut());
    EXPECT_EQ(system->text(), u"cmb-secret-1"_s);
    clipboardClock.advance(delayMs - 1);
    pelmora::testing::drainEvents();
    EXPECT_EQ(system->text(), u"cmb-secret-1"_s);
    EXPECT_TRUE(container.read(hasSensitiveClipboardProvider));
    clipboardClock.advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return system->text().isEmpty(); }, 5000)) << system->text().toStdString();
    EXPECT_FALSE(container.read(hasSensitiveClipboardProvider));

    // Something the user copied meanwhile is left where it is.
    ASSERT_TRUE(copyWithShortcut());
    system->setText(u"copied elsewhere"_s);
    clipboardClock.advance(delayMs);
    pelmora::testing::drainEvents();
    EXPECT_EQ(system->text(), u"copied elsewhere"_s);
    EXPECT_FALSE(container.read(hasSensitiveClipboardProvider));
}

// The settings header counts what the vault holds now, not what it held at
// the unlock: items made after it, a delete and a restore all show.
TEST_F(HomeOverCore, TheSettingsHeaderCountsTheItemsTheVaultHoldsNow)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    UiInstance* instance = startRouted(context());
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    unlockWith(QString::fromLatin1(kMaster));
    ui::VaultHomePage* home = waitHome();
    ASSERT_NE(home, nullptr);

    VaultService& vault = container.notifier(vaultServiceProvider);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString& title : {u"One"_s, u"Two"_s, u"Three"_s}) {
        VaultItemFields f;
        f.kind = ItemKind::secureNote;
        f.title = title;
        f.notes = u"n"_s;
        f.createdAt = f.updatedAt = now;
        vault.create(VaultItem(std::move(f)));
    }
    pelmora::testing::waitFor(vault.whenIdle(), 60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->listPanel()->visibleItems().size() == 3; }, 20000));

    auto* settingsButton = window->findChild<QWidget*>(u"sidebarSettings"_s);
    ASSERT_NE(settingsButton, nullptr);
    QTest::mouseClick(settingsButton, Qt::LeftButton, {}, settingsButton->rect().center());
    ASSERT_TRUE(waitLocation(u"/settings"_s));
    const auto subline = [&] {
        auto* label = window->findChild<ZavixLabel*>(u"accountSubline"_s);
        return label && label->isVisible() ? label->text() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return subline().startsWith(u"3 items"_s); }, 10000))
        << subline().toStdString();

    // A delete and a restore while the page stands.
    QString two;
    for (const VaultItem& item : vault.items())
        if (item.title() == u"Two"_s)
            two = item.id();
    vault.deleteItem(two);
    EXPECT_TRUE(QTest::qWaitFor([&] { return subline().startsWith(u"2 items · 1 in trash"_s); }, 20000))
        << subline().toStdString();
    vault.restore(two);
    EXPECT_TRUE(QTest::qWaitFor([&] { return subline().startsWith(u"3 items"_s) && !subline().contains(u"trash"_s); },
                                20000))
        << subline().toStdString();
}

// Ctrl+L locks at once whatever the editor holds; the unlock then says that
// unsaved changes were discarded, and only when there were some.
TEST_F(HomeOverCore, ALockThatDropsAnUnsavedEditorSaysSoAfterTheUnlock)
{
    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    UiInstance* instance = startRouted(context());
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    unlockWith(QString::fromLatin1(kMaster));
    QApplication::setActiveWindow(window.get());
    const QString notice = u"Unsaved changes were discarded when the vault locked"_s;

    // Untouched first: the notice, once shown, stays on screen a while.
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "a title typed" : "nothing typed");
        ui::VaultHomePage* home = waitHome();
        ASSERT_NE(home, nullptr);
        QLineEdit* search = home->listPanel()->searchBar()->lineEdit();
        search->setFocus();
        QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier);
        ui::ItemEditPage* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                editor = window->findChild<ui::ItemEditPage*>();
                return editor && editor->isVisible() && QApplication::focusWidget()
                       && editor->isAncestorOf(QApplication::focusWidget());
            },
            20000))
            << "the new item's editor taking the keys";
        if (typed)
            QTest::keyClicks(QApplication::focusWidget(), u"Half-written"_s);
        EXPECT_EQ(editor->isDirty(), typed);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(waitLocation(u"/unlock"_s)) << "the lock waited for the editor";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<ui::ItemEditPage*>(); }, 10000));
        EXPECT_NE(toastText(), notice) << "said before the unlock";

        unlockWith(QString::fromLatin1(kMaster));
        if (typed) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == notice; }, 5000)) << toastText().toStdString();
            EXPECT_FALSE(container.read(draftDiscardedByLockProvider)) << "said once only";
        } else {
            QTest::qWait(300);
            EXPECT_NE(toastText(), notice);
            EXPECT_FALSE(container.read(draftDiscardedByLockProvider));
        }
    }
}

} // namespace
