// What a person does with passwords in the running application, over the
// real vault core and the real clipboard host: read an item on the vault
// home, reveal and copy its password; edit one, typing a new password and a
// note line; find one in the quick-access panel, see its notes and copy its
// password. After each, Ctrl+L: once the lock has torn the screens down,
// none of those secrets (passwords of 1, 13, 15, 16 and 40 characters, and
// note lines) is left in this process's writable memory, as UTF-8 or UTF-16.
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
#include "pelmora/app/qa_panel_app.h"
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

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PELMORA_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using namespace pelmora;
using namespace pelmora::testing;
namespace ct = pelmora::core::testing;

namespace {

const QString kPanelChannel = QString::fromLatin1(kQaPanelChannel);

// The planted value as text, its plain bytes wiped on the way.
QString secretText(const ct::Planted& p)
{
    std::string utf8 = p.plain();
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    ::explicit_bzero(utf8.data(), utf8.size());
    return text;
}

// Where any planted value is left; with the sanitizer, who allocated and
// who freed each block found: the holder that forgot to wipe.
std::string whereLeft(const std::vector<ct::Planted>& planted)
{
    std::vector<ct::Planted> forms;
    for (const ct::Planted& p : planted) {
        forms.push_back(p);
        forms.push_back(ct::asUtf16(p));
    }
    std::string where;
    for (const std::string& hit : ct::findInWritableMemory(forms)) {
        where += "\n  " + hit;
#if defined(__SANITIZE_ADDRESS__) || defined(PELMORA_ASAN)
        const auto at = hit.find(" at 0x");
        if (at != std::string::npos)
            __asan_describe_address(reinterpret_cast<void*>(std::stoul(hit.substr(at + 4), nullptr, 16)));
#endif
    }
    return where;
}

// Where a person meets the item's secrets.
enum class Surface { detail, editor, unsavedEditor, quickAccess };

class SecretsAfterLock : public RoutedEntryFixture {
protected:
    void SetUp() override
    {
        RoutedEntryFixture::SetUp();
        window->resize(1280, 800);
        qaWindow->resize(780, 520);
        qaWindow->show();
        recordHostCalls(kPanelChannel);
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

    // The item chosen in the list, once its detail has read it in full.
    ui::ItemDetailPanel* openDetail(ui::VaultHomePage* home, const QString& id)
    {
        ui::ItemListPanel* list = home->listPanel();
        const QRect row = list->listView()->visualRect(list->model().index(list->model().rowOfId(id)));
        EXPECT_TRUE(row.isValid());
        if (!row.isValid())
            return nullptr;
        click(list->listView()->viewport(), row.center());
        return waitVisible<ui::ItemDetailPanel>(home, [&](ui::ItemDetailPanel* p) {
            return p->item().id() == id && p->readState() == ui::DetailReadState::read;
        });
    }

    // The detail's password revealed through its menu, then copied with the
    // split button.
    void revealAndCopy(ui::ItemDetailPanel* detail)
    {
        SecureField* password = nullptr;
        for (SecureField* f : detail->fieldRows())
            if (f->options().secret && f->options().copyable)
                password = f;
        ASSERT_NE(password, nullptr);
        // The last item's menu gone first, so the one found is this item's.
        OverlayHost* overlays = OverlayHost::of(window.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlays->findChildren<ZavixMenuPanel*>().isEmpty(); }, 10000));
        hover(password);
        ASSERT_NE(password->splitButton(), nullptr);
        click(password->splitButton(), password->splitButton()->menuPart().center());
        auto* menu = overlays->findChild<ZavixMenuPanel*>();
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
    }

    // The editor from the detail: the password shown in clear and replaced
    // by a typed one, a note line typed at the end of the notes, then saved
    // or left open.
    void editWithTyped(ui::VaultHomePage* home, ui::ItemDetailPanel* detail, const ct::Planted& newPassword,
                       const ct::Planted& noteLine, bool save)
    {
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
        if (!save)
            return;

        click(editor->primaryButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !home->findChild<ui::ItemEditPage*>(); }, 20000))
            << "the editor to close after saving";
        drainEvents();
    }

    // The panel opened over the front app, the item found by its title, its
    // notes shown beside the list, its password copied with Enter; the
    // panel closes and the host hides it.
    void findAndCopyInPanel(UiInstance* panel, const QString& title)
    {
        const int closed = countHostCalls(u"close"_s);
        pelmora::testing::waitFor(hub.invokeApp(u"qa"_s, kPanelChannel, u"shown"_s, QVariantMap{}));
        ZavixSearchBar* bar = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                bar = waitVisible<ZavixSearchBar>(qaWindow.get(), [](ZavixSearchBar* b) {
                    return b->objectName() == QLatin1String("qaSearch");
                });
                return bar != nullptr;
            },
            10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !panel->container().notifier(vaultServiceProvider).items().isEmpty(); }, 20000));
        QApplication::setActiveWindow(qaWindow.get());
        drainEvents();
        ASSERT_TRUE(bar->lineEdit()->hasFocus()) << "the search field takes the keys";
        QTest::keyClicks(bar->lineEdit(), title);
        ASSERT_TRUE(waitVisible<QWidget>(qaWindow.get(), [](QWidget* w) {
                        return w->objectName() == QLatin1String("qaNotesCard");
                    }) != nullptr)
            << "the found item's notes beside the list";
        const int owned = copies;
        QTest::keyClick(bar->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return copies == owned + 1; }, 10000)) << "the copy to reach the host";
        ASSERT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"close"_s) == closed + 1; }, 10000))
            << "the panel closes after copying";
        pelmora::testing::waitFor(hub.invokeApp(u"qa"_s, kPanelChannel, u"hidden"_s, QVariant()));
        drainEvents();
    }

    std::unique_ptr<QWidget> qaWindow = std::make_unique<QWidget>();
    int copies = 0;
};

TEST_F(SecretsAfterLock, NoSecretReadCopiedOrTypedSurvives)
{
    const struct {
        const char* name;
        Surface surface;
    } cases[] = {
        {"the item's detail, password revealed and copied", Surface::detail},
        {"the editor, password shown and replaced by a typed one, a note line typed", Surface::editor},
        {"an editor left open, password and a note line typed, not saved", Surface::unsavedEditor},
        {"the quick-access panel, notes shown and password copied", Surface::quickAccess},
    };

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
    EntryContext qc = context(qaWindow.get());
    qc.clipboard = QGuiApplication::clipboard();
    UiInstance* panel = start(qaMain(qc));
    ASSERT_NE(panel, nullptr);
    rx::Container& container = instance->container();
    VaultService& vault = container.notifier(vaultServiceProvider);

    // Every value planted so far: an unlock reads the earlier ones again.
    std::vector<ct::Planted> planted;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<ct::Planted> stored, typed, notes;
        for (const std::size_t length : ct::kPlantedLengths) {
            stored.push_back(ct::plantShort(length));
            typed.push_back(ct::plantShort(length));
            typed.back().name = "typed " + typed.back().name;
            notes.push_back(ct::plant("note line " + std::to_string(length), "note line "));
        }
        unlockWith(QString::fromLatin1(kMaster));
        if (HasFatalFailure())
            return;
        // The editors' cases type their note lines; the others show a stored one.
        const bool typesNotes = k.surface == Surface::editor || k.surface == Surface::unsavedEditor;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString prefix = QString::fromLatin1(k.name).section(u',', 0, 0);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            std::optional<QString> note;
            if (!typesNotes)
                note = secretText(notes[i]);
            vault.create(VaultItem(VaultItemFields{.id = u"tmp"_s, .kind = ItemKind::login,
                                                   .title = u"%1 %2"_s.arg(prefix).arg(i),
                                                   .username = u"someone"_s,
                                                   .password = secretText(stored[i]),
                                                   .urls = {u"https://site.example"_s},
                                                   .notes = note,
                                                   .createdAt = now, .updatedAt = now}));
            if (note)
                wipeString(*note);
        }
        pelmora::testing::waitFor(vault.whenIdle(), 60000);

        ui::VaultHomePage* home = waitHome();
        ASSERT_NE(home, nullptr);
        QApplication::setActiveWindow(window.get());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            SCOPED_TRACE(stored[i].name);
            const QString title = u"%1 %2"_s.arg(prefix).arg(i);
            if (k.surface == Surface::quickAccess) {
                findAndCopyInPanel(panel, title);
            } else {
                QString id;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        for (const VaultItem& item : home->listPanel()->visibleItems())
                            if (item.title() == title)
                                id = item.id();
                        return !id.isEmpty();
                    },
                    20000));
                ui::ItemDetailPanel* detail = openDetail(home, id);
                ASSERT_NE(detail, nullptr);
                if (k.surface == Surface::detail)
                    revealAndCopy(detail);
                else if (k.surface == Surface::editor)
                    editWithTyped(home, detail, typed[i], notes[i], true);
                else if (i + 1 == stored.size())
                    editWithTyped(home, detail, typed[i], notes[i], false); // the last one stays open
                else
                    editWithTyped(home, detail, typed[i], notes[i], true);
            }
            if (HasFatalFailure())
                return;
            pelmora::testing::waitFor(vault.whenIdle(), 60000);
        }
        QApplication::setActiveWindow(window.get());
        drainEvents();
        if (!typesNotes)
            ASSERT_TRUE(container.read(clipboardSecurityServiceProvider)->ownsText() ||
                        panel->container().read(clipboardSecurityServiceProvider)->ownsText());

        // Ctrl+L (once no menu or dialog holds the keys): the unlock page, the screens gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !OverlayHost::of(window.get())->hasModalLayer(); }, 10000));
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window.get(), Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(waitLocation(u"/unlock"_s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return vault.items().isEmpty(); }, 10000));
        // The copy is emptied whichever window made it, and neither window keeps one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !container.read(clipboardSecurityServiceProvider)->ownsText() &&
                       !panel->container().read(clipboardSecurityServiceProvider)->ownsText();
            },
            10000));
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "the clipboard still holds a copied secret";
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainEvents();

        planted.insert(planted.end(), stored.begin(), stored.end());
        planted.insert(planted.end(), notes.begin(), notes.end());
        if (typesNotes)
            planted.insert(planted.end(), typed.begin(), typed.end());
        const std::string left = whereLeft(planted);
        EXPECT_TRUE(left.empty()) << left;
    }
}

} // namespace
