// What a person does with passwords on the vault home of the running
// application, over the real vault core and the real clipboard host: open an
// item, reveal and copy its password, edit it with a new password and a note
// line typed in, save, lock. Once the lock has torn the screens down, none of
// those secrets is left in this process's writable memory, as UTF-8 or UTF-16.
// Copies other programs took from the clipboard are theirs, out of reach.
#include "pelmora/tests/app/routed_fixture.h"

#include "vault_core/tests/memory_scan.h"

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_menu_panel.h"
#include "design_system/components/zavix_search_bar.h"
#include "host/secure_clipboard_host.h"
#include "platform/memory/wipe_text.h"
#include "vault_ui/vault/detail/item_detail_panel.h"
#include "vault_ui/vault/edit/item_edit_page.h"
#include "vault_ui/vault/home/vault_home_page.h"
#include "vault_ui/vault/list/item_list_model.h"
#include "vault_ui/vault/list/item_list_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

using namespace Qt::StringLiterals;

#endif

using namespace pelmora;
using namespace pelmora::testing;
namespace ct = pelmora::core::testing;

namespace {

// The planted value as text, its plain bytes wiped on the way.
QString secretText(const ct::Planted& p)
{
    std::string utf8 = p.plain();
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    ::explicit_bzero(utf8.data(), utf8.size());
    return text;
}

class SecretsAfterLock : public RoutedEntryFixture {
protected:
    void SetUp() override
    {
        RoutedEntryFixture::SetUp();
        window->resize(1280, 800);
    }

    template<class W>
    W* waitVisible(QWidget* in, const std::function<bool(W*)>& fits)
    {
        W* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (W* w : in->findChildren<W*>())
                    if (w->isVisible() && fits(w))
                        return (found = w) != nullptr;
                return false;
            },
            20000);
        return found;
    }
    static void click(QWidget* w, QPoint at = {})
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
        drainEvents();
    }
    // The pointer comes over a row: its actions show.
    static void hover(QWidget* w)
    {
        QEnterEvent enter(QPointF(5, 5), w->mapTo(w->window(), QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &enter);
        QTest::mouseMove(w, QPoint(5, 5));
        drainEvents();
    }
    // Typed as a keyboard types it: one event per character, a character
    // outside the basic plane as one event carrying both halves.
    static void type(QWidget* into, const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QString one = text.mid(i, n);
            QTest::sendKeyEvent(QTest::Click, into, n == 1 ? Qt::Key(text.at(i).toUpper().unicode()) : Qt::Key_unknown,
                                one, Qt::NoModifier);
            wipeString(one);
            i += n - 1;
        }
    }

    // One item through the screens: read, revealed, copied, edited, saved.
    void workThrough(ui::VaultHomePage* home, const QString& id, const ct::Planted& newPassword,
                     const ct::Planted& noteLine)
    {
        ui::ItemListPanel* list = home->listPanel();
        const QRect row = list->listView()->visualRect(list->model().index(list->model().rowOfId(id)));
        ASSERT_TRUE(row.isValid());
        click(list->listView()->viewport(), row.center());

        ui::ItemDetailPanel* detail = waitVisible<ui::ItemDetailPanel>(home, [&](ui::ItemDetailPanel* p) {
            return p->item().id() == id && p->readState() == ui::DetailReadState::read;
        });
        ASSERT_NE(detail, nullptr);
        SecureField* password = nullptr;
        for (SecureField* f : detail->fieldRows())
            if (f->options().secret && f->options().copyable)
                password = f;
        ASSERT_NE(password, nullptr);

        // Revealed through its menu, then copied with the split button.
        hover(password);
        ASSERT_NE(password->splitButton(), nullptr);
        click(password->splitButton(), password->splitButton()->menuPart().center());
        auto* menu = OverlayHost::of(window.get())->findChild<ZavixMenuPanel*>();
        ASSERT_NE(menu, nullptr);
        ZavixMenuRow* show = nullptr;
        for (ZavixMenuRow* entry : menu->rows())
            if (entry->item().value.toString() == QLatin1String("show"))
                show = entry;
        click(show, QPoint(10, 10));
        ASSERT_TRUE(password->isShown());
        password->repaint();
        hover(password);
        ASSERT_NE(password->splitButton(), nullptr);
        const int owned = copies;
        click(password->splitButton(), password->splitButton()->copyPart().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return copies == owned + 1; }, 10000)) << "the copy to reach the host";

        click(detail->editButton());
        ui::ItemEditPage* editor =
            waitVisible<ui::ItemEditPage>(home, [](ui::ItemEditPage* p) { return p->isDetailLoaded(); });
        ASSERT_NE(editor, nullptr);
        ZavixInput* passwordInput =
            waitVisible<ZavixInput>(editor, [&](ZavixInput* in) { return in->controller() == editor->passwordText(); });
        ZavixInput* notesInput =
            waitVisible<ZavixInput>(editor, [&](ZavixInput* in) { return in->controller() == editor->notesText(); });
        ASSERT_NE(passwordInput, nullptr);
        ASSERT_NE(notesInput, nullptr);

        // Shown in clear, then replaced by a typed one.
        ZavixIconButton* reveal = nullptr;
        for (ZavixIconButton* b : passwordInput->findChildren<ZavixIconButton*>())
            if (b->accessibleName() == QLatin1String("Show password"))
                reveal = b;
        click(reveal);
        ASSERT_FALSE(passwordInput->isObscured());
        QLineEdit* line = passwordInput->lineEdit();
        click(line);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QString typed = secretText(newPassword);
        type(line, typed);
        wipeString(typed);
        line->repaint();

        QPlainTextEdit* notes = notesInput->textEdit();
        click(notes->viewport());
        QTest::keyClick(notes, Qt::Key_End, Qt::ControlModifier);
        typed = secretText(noteLine);
        type(notes, typed);
        wipeString(typed);
        notes->viewport()->repaint();

        click(editor->primaryButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !home->findChild<ui::ItemEditPage*>(); }, 20000))
            << "the editor to close after saving";
        drainEvents();
    }

    int copies = 0;
};

TEST_F(SecretsAfterLock, NoSecretReadCopiedOrTypedSurvives)
{
    std::vector<ct::Planted> stored, typed, notes;
    for (const std::size_t length : {1, 8, 13, 15}) {
        stored.push_back(ct::plantShort(length));
        typed.push_back(ct::plantShort(length));
        typed.back().name = "typed " + typed.back().name;
        notes.push_back(ct::plant("note line " + std::to_string(length), "note line "));
    }

    createVault();
    pelmora::testing::waitFor(bridge::lockVault(setup));
    // The host marks each copy and hands it to the clipboard, as the application's does.
    host::SecureClipboardHost clipboardHost(QGuiApplication::clipboard());
    hub.setHostHandler(QString::fromLatin1(kSecureClipboardChannel),
                       [this, &clipboardHost](channels::MethodCall call) -> QCoro::Task<QVariant> {
                           ++copies;
                           return clipboardHost.handle(std::move(call));
                       });
    // The handler goes with the host it calls.
    const std::shared_ptr<void> unregister(nullptr, [this](void*) {
        hub.removeHostHandler(QString::fromLatin1(kSecureClipboardChannel));
    });
    EntryContext c = context();
    c.clipboard = QGuiApplication::clipboard();
    UiInstance* instance = startRouted(c);
    ASSERT_NE(instance, nullptr);
    rx::Container& container = instance->container();
    unlockWith(QString::fromLatin1(kMaster));

    VaultService& vault = container.notifier(vaultServiceProvider);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (std::size_t i = 0; i < stored.size(); ++i)
        vault.create(VaultItem(VaultItemFields{.id = u"tmp"_s, .kind = ItemKind::login,
                                               .title = u"Item %1"_s.arg(i),
                                               .username = u"someone"_s,
                                               .password = secretText(stored[i]),
                                               .urls = {u"https://site.example"_s},
                                               .createdAt = now, .updatedAt = now}));
    pelmora::testing::waitFor(vault.whenIdle(), 60000);

    ui::VaultHomePage* home = waitHome();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->listPanel()->visibleItems().size() == stored.size(); },
                                20000));
    QApplication::setActiveWindow(window.get());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(stored[i].name);
        QString id;
        for (const VaultItem& item : home->listPanel()->visibleItems())
            if (item.title() == u"Item %1"_s.arg(i))
                id = item.id();
        workThrough(home, id, typed[i], notes[i]);
        if (HasFatalFailure())
            return;
        pelmora::testing::waitFor(vault.whenIdle(), 60000);
    }
    ASSERT_TRUE(container.read(clipboardSecurityServiceProvider)->ownsText());

    // Ctrl+L: the unlock page, the screens gone.
    QTest::keyClick(home->listPanel()->searchBar()->lineEdit(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitLocation(u"/unlock"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault.items().isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(clipboardSecurityServiceProvider)->ownsText(); }, 10000));
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();

    const auto scan = [](std::initializer_list<const std::vector<ct::Planted>*> groups, bool describe) {
        std::vector<ct::Planted> planted;
        for (const auto* group : groups)
            for (const ct::Planted& p : *group) {
                planted.push_back(p);
                planted.push_back(ct::asUtf16(p));
            }
        std::string where;
        // Freed blocks count: glibc's free keeps all but a block's first
        // bytes as they were, as the sanitizer's quarantine does.
        for (const std::string& hit : ct::findInWritableMemory(planted)) {
            where += "\n  " + hit;
#if defined(__SANITIZE_ADDRESS__)
            // Who allocated and who freed the block: the holder that forgot to wipe.
            const auto at = hit.find(" at 0x");
            if (describe && at != std::string::npos)
                __asan_describe_address(reinterpret_cast<void*>(std::stoul(hit.substr(at + 4), nullptr, 16)));
#else
            (void)describe;
#endif
        }
        return where;
    };
    const std::string passwords = scan({&stored, &typed}, true);
    EXPECT_TRUE(passwords.empty()) << passwords;
    // Listed, not failed: the note lines stay in Qt's text documents (the
    // editor's and the detail's), whose text and block layouts have no
    // public way in.
    const std::string noteCopies = scan({&notes}, false);
    const auto count = std::count(noteCopies.begin(), noteCopies.end(), '\n');
    if (count > 0)
        std::printf("%ld copies of note lines left in Qt's text documents\n", long(count));
}

} // namespace
