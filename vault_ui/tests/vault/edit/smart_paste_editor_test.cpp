/*
 * Drives the item editor's smart paste through a real page in a test window, with an in-memory
 * clipboard in place of the system one. Text reaches the page by the header button, by a long text
 * set in the title or username, or as a group left in a provider before the page opens. A single
 * account fills the form directly, while several bring up a chooser first. The tests then read
 * back the form, the toast and the missing-website hint. Most tests open a page, act on it and let
 * the event loop settle before they check anything.
 */
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/vault/edit/item_edit_page.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/smart_paste.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_text_controller.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// These are compared with the whole toast text, so they must match the English wording exactly;
// the Chinese toast is checked separately further down.
const QString kSmartPasteFilled = u"Filled in automatically — review, then save"_s;
const QString kSmartPasteNothing = u"No recognizable account info in the clipboard"_s;

class SmartPasteEditorTest : public testing::HelperWindowTest {
protected:
    SmartPasteEditorTest()
        : clipboard(std::make_shared<MemoryClipboardAdapter>()),
          container(clock, {rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard))})
    {
    }
    // The pages go before the container they read as they close; the window
    // that holds them is the base's and would outlive the container.
    ~SmartPasteEditorTest() override { qDeleteAll(window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }
    void SetUp() override
    {
        HelperWindowTest::SetUp();
        window.resize(1100, 800);
    }
    VaultService& vault() { return container.notifier(vaultServiceProvider); }

    // An empty id opens the editor on a new item of the given kind. The page is sized by hand from
    // the window, so a test that needs another width must resize the window first. The previous
    // page is not deleted here; tests that open several delete each one before the next.
    ItemEditPage* open(std::optional<QString> id, ItemKind kind = ItemKind::login)
    {
        page = new ItemEditPage(container, std::move(id), kind, false, &window);
        page->setGeometry(window.rect());
        page->show();
        settle();
        page->setFocus();
        return page;
    }
    void copy(const QString& text) { clipboard->replaceExternally(text); }
    void click(QWidget* w)
    {
        // On a null widget this records a failure and returns from click() only, so the calling
        // test carries on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // A dialog that is closing can still be found among the host's children, so it is treated as
    // gone. Without this, a check right after a choice could still see the old chooser.
    SettingsDialog* chooser() const
    {
        SettingsDialog* d = host->findChild<SettingsDialog*>();
        return d && !d->isClosing() ? d : nullptr;
    }
    QList<QWidget*> tiles() const
    {
        // Tiles are found by object name, so the name must stay in step with the dialog. Without
        // an open chooser the list is empty, and tests check its size before indexing.
        SettingsDialog* d = chooser();
        return d ? d->findChildren<QWidget*>(u"smartPasteGroup"_s) : QList<QWidget*>();
    }
    ZavixButton* chooserCancel() const
    {
        SettingsDialog* d = chooser();
        // This takes the first ZavixButton found in the dialog, which works as Cancel only while
        // no other such button comes before it.
        return d ? d->findChild<ZavixButton*>() : nullptr;
    }
    // Null and empty QStrings compare equal, so a default Form matches a page whose five fields
    // are blank.
    struct Form {
        QString title, username, password, website, notes;
        bool operator==(const Form&) const = default;
    };
    Form form() const
    {
        return {page->titleText()->text(), page->usernameText()->text(), page->passwordText()->text(),
                page->websiteText()->text(), page->notesText()->text()};
    }

    // Must stay declared before the container, whose initializer reads it: members are built in
    // declaration order. The container gets the same object, so text a test puts in here is what
    // the page finds on the clipboard.
    std::shared_ptr<MemoryClipboardAdapter> clipboard;
    rx::Container container;
    // Becomes null by itself when a test deletes the page, so it never dangles between two pages.
    QPointer<ItemEditPage> page;
};

TEST_F(SmartPasteEditorTest, HeaderButtonFillsANewLoginThatSavesWhole)
{
    open(std::nullopt);
    ASSERT_NE(page->smartPasteButton(), nullptr);
    // Username and password share one line, the password contains a space, and the note runs on to
    // a second line. No title is given, so it is taken from the website's host, github.com.
    copy(u"网址：https://github.com/login\n用户名：alice 密码：S3cret pw!\n备注：work account\nsecond note"_s);
    click(page->smartPasteButton());
    EXPECT_EQ(form(), (Form{u"github.com"_s, u"alice"_s, u"S3cret pw!"_s,
                            u"https://github.com/login"_s, u"work account\nsecond note"_s}));
    EXPECT_FALSE(page->showsMissingWebsiteHint());
    EXPECT_EQ(toastText(), kSmartPasteFilled);

    // Ctrl+Return saves without a click on the create button.
    QTest::keyClick(page.data(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    const VaultItemList items = vault().items();
    ASSERT_EQ(items.size(), 1);
    const std::optional<VaultItem> saved = vault().get(items[0].id());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind(), ItemKind::login);
    EXPECT_EQ(saved->title(), u"github.com"_s);
    EXPECT_EQ(saved->username(), u"alice"_s);
    EXPECT_EQ(saved->password(), u"S3cret pw!"_s);
    EXPECT_EQ(saved->urls(), QStringList{u"https://github.com/login"_s});
    EXPECT_EQ(saved->notes(), u"work account\nsecond note"_s);
}

TEST_F(SmartPasteEditorTest, HeaderButtonAnswersWhatTheClipboardHolds)
{
    // An empty optional stands for a clipboard without text, which must give the same answer as
    // text with nothing usable in it. A note alone does not count as a part, so it fills nothing.
    const struct {
        const char* name;
        std::optional<QString> clipboard;
        Form filled;
        bool missingWebsite;
        QString toast;
    } rows[] = {
        {"no text", std::nullopt, {}, false, kSmartPasteNothing},
        {"junk", u"see you at 5pm!\n今天天气不错"_s, {}, false, kSmartPasteNothing},
        {"only notes", u"备注：公司邮箱"_s, {}, false, kSmartPasteNothing},
        // One part is enough for the button, and without a url the hint shows.
        {"a password alone", u"密码：hunter22"_s, {QString(), QString(), u"hunter22"_s, QString(), QString()},
         true, kSmartPasteFilled},
        {"a user without a website", u"username: bob@example.com\npassword: pw12"_s,
         {u"bob@example.com"_s, u"bob@example.com"_s, u"pw12"_s, QString(), QString()},
         true, kSmartPasteFilled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(std::nullopt);
        clipboard->replaceExternally(row.clipboard);
        click(page->smartPasteButton());
        EXPECT_EQ(form(), row.filled);
        EXPECT_EQ(page->showsMissingWebsiteHint(), row.missingWebsite);
        ASSERT_NE(page->missingWebsiteHint(), nullptr);
        EXPECT_EQ(page->missingWebsiteHint()->isVisible(), row.missingWebsite);
        EXPECT_EQ(toastText(), row.toast);
        // Each row needs a new page; otherwise the values and the hint from the last row would
        // carry over.
        delete page;
        settle();
    }
}

TEST_F(SmartPasteEditorTest, OnlyANewLoginOffersSmartPaste)
{
    // The item must exist before the page is opened with its id.
    vault().create(VaultItem(VaultItemFields{.id = u"a"_s, .kind = ItemKind::login, .title = u"A"_s}));
    const QString blob = u"site: example.com user: bob pass: pw12"_s;
    const struct {
        const char* name;
        std::optional<QString> id;
        ItemKind kind;
    } rows[] = {{"existing login", u"a"_s, ItemKind::login}, {"new note", std::nullopt, ItemKind::secureNote}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.id, row.kind);
        EXPECT_EQ(page->smartPasteButton(), nullptr);
        // The blob holds a site, a user and a password, enough to expand in the title of a new
        // login. Here it must stay as plain text.
        page->titleText()->setText(blob);
        settle();
        EXPECT_EQ(page->titleText()->text(), blob);
        EXPECT_TRUE(page->usernameText()->text().isEmpty());
        delete page;
        settle();
    }
}

TEST_F(SmartPasteEditorTest, OnAPhoneTheHeaderKeepsCancelAndCreateWhole)
{
    // The smart-paste button gives way; the two actions never shrink.
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        setZh(zh);
        // The resize comes before open(), which takes the page's size from the window.
        window.resize(390, 760);
        open(std::nullopt);
        ZavixButton* buttons[] = {page->smartPasteButton(), page->cancelButton(), page->primaryButton()};
        for (ZavixButton* b : buttons)
            ASSERT_NE(b, nullptr);
        // geometry() is relative to the parent widget, so right edges are compared with the
        // header's width and not the window's.
        QWidget* header = page->cancelButton()->parentWidget();
        for (ZavixButton* b : {page->cancelButton(), page->primaryButton()}) {
            SCOPED_TRACE(b->label().toStdString());
            // A width below the size hint would mean a cut label. Only cancel and create are held
            // to this; smart paste may shrink but must keep some width.
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_LE(b->geometry().right(), header->width());
        }
        // From left to right the order is smart paste, cancel, create, with no overlap.
        EXPECT_LT(buttons[0]->geometry().right(), buttons[1]->geometry().left());
        EXPECT_LT(buttons[1]->geometry().right(), buttons[2]->geometry().left());
        EXPECT_GT(buttons[0]->width(), 0);
        delete page;
        settle();
    }
}

TEST_F(SmartPasteEditorTest, ALongPasteIntoTitleOrUserExpands)
{
    // Expansion needs both length and content. The first text has three parts but only 4 + 1 + 6 +
    // 1 + 3 = 15 characters, so it stays as it is. The last is long enough but holds a single
    // part, which suffices for the header button but not here.
    const struct {
        const char* name;
        bool intoUsername;
        QString text;
        bool expands;
    } rows[] = {
        {"15 characters never", false, u"a.io\nb@c.de\npw1"_s, false},
        {"two parts into the title", false, u"example.com\nbob@example.com"_s, true},
        {"three parts into the username", true, u"site: example.com user: bob pass: pw12"_s, true},
        {"a password alone does not", false, u"password: long-enough-secret"_s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(std::nullopt);
        ZavixTextController* field = row.intoUsername ? page->usernameText() : page->titleText();
        // Setting the whole text in one step stands in for a paste.
        field->setText(row.text);
        settle();
        if (row.expands) {
            EXPECT_EQ(page->websiteText()->text(), u"example.com"_s);
            EXPECT_EQ(page->titleText()->text(), u"example.com"_s) << "the found title replaces the blob";
            // Holds for both targets: a blob put into the username is replaced by the user found
            // in it, here bob.
            EXPECT_NE(page->usernameText()->text(), row.text);
            EXPECT_EQ(toastText(), kSmartPasteFilled);
        } else {
            EXPECT_EQ(field->text(), row.text);
            EXPECT_TRUE(page->websiteText()->text().isEmpty());
        }
        delete page;
        settle();
    }
}

TEST_F(SmartPasteEditorTest, SeveralAccountsAskWhichOne)
{
    // A blank line separates the two accounts. The second has no url, so choosing it must not
    // borrow a.example from the first: its title falls back to bob and the hint shows.
    const QString two = u"url: a.example\nuser: amy\npassword: pw-a\n\nuser: bob\npassword: pw-b"_s;

    // The header button: the second tile fills the second account.
    open(std::nullopt);
    copy(two);
    click(page->smartPasteButton());
    ASSERT_NE(chooser(), nullptr);
    ASSERT_EQ(tiles().size(), 2);
    click(tiles()[1]);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(form(), (Form{u"bob"_s, u"bob"_s, u"pw-b"_s, QString(), QString()}));
    EXPECT_TRUE(page->showsMissingWebsiteHint());
    delete page;
    settle();

    // A paste into the title: Cancel keeps the pasted text where it landed.
    open(std::nullopt);
    page->titleText()->setText(two);
    settle();
    ASSERT_NE(chooser(), nullptr);
    click(chooserCancel());
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(page->titleText()->text(), two);
    EXPECT_TRUE(page->usernameText()->text().isEmpty());

    // Keyboard: Tab to the first tile and Enter picks it.
    page->titleText()->setText(QString());
    copy(two);
    click(page->smartPasteButton());
    ASSERT_EQ(tiles().size(), 2);
    tiles()[0]->setFocus();
    QTest::keyClick(tiles()[0], Qt::Key_Return);
    settle();
    EXPECT_EQ(page->usernameText()->text(), u"amy"_s);
    EXPECT_EQ(page->websiteText()->text(), u"a.example"_s);
}

TEST_F(SmartPasteEditorTest, ApplyingKeepsWhatTheUserTypedWhereTheGroupIsSilent)
{
    open(std::nullopt);
    page->titleText()->setText(u"My bank"_s);
    page->notesText()->setText(u"typed note"_s);
    page->usernameText()->setText(u"old user"_s);
    page->passwordText()->setText(u"old pass"_s);
    page->websiteText()->setText(u"https://old.example"_s);
    // The values are title, url, username, password and notes, in that order. Username, password
    // and website replace what was typed, but the typed title and notes stay even though this
    // group has its own.
    page->applySmartPaste(SmartPastePrefill{u"bank.example"_s, u"https://bank.example"_s,
                                            u"new user"_s, u"new pass"_s, u"found"_s});
    EXPECT_EQ(form(), (Form{u"My bank"_s, u"new user"_s, u"new pass"_s,
                            u"https://bank.example"_s, u"typed note"_s}));
    EXPECT_FALSE(page->showsMissingWebsiteHint());

    // A group without a url clears nothing but raises the hint when the row is blank;
    // typing a website lowers it.
    page->websiteText()->setText(QString());
    // With no url in the group and a blank website row, the hint goes up; the other absent parts
    // leave their fields alone.
    page->applySmartPaste(SmartPastePrefill{std::nullopt, std::nullopt, u"u2"_s, std::nullopt, std::nullopt});
    EXPECT_TRUE(page->showsMissingWebsiteHint());
    page->websiteText()->setText(u"x"_s);
    EXPECT_FALSE(page->showsMissingWebsiteHint());
}

TEST_F(SmartPasteEditorTest, AGroupHandedOverFillsTheNewLoginOnce)
{
    // The group must be in the provider before open(), as the page picks it up while opening, with
    // no click or clipboard involved.
    container.set(pendingSmartPastePrefillProvider,
                  std::optional(SmartPastePrefill{u"qq.com"_s, u"https://mail.qq.com"_s,
                                                  u"张三"_s, u"pw-zh"_s, std::nullopt}));
    setZh(true);
    open(std::nullopt);
    EXPECT_EQ(form(), (Form{u"qq.com"_s, u"张三"_s, u"pw-zh"_s,
                            u"https://mail.qq.com"_s, QString()}));
    // Taking the group also empties the provider, so that a later page cannot fill itself with the
    // same account.
    EXPECT_FALSE(container.read(pendingSmartPastePrefillProvider).has_value());
    EXPECT_EQ(toastText(), u"已自动填好,请核对后保存"_s);
    delete page;
    settle();

    // Taken once: the next new login starts empty.
    open(std::nullopt);
    EXPECT_EQ(form(), Form{});
}

} // namespace
} // namespace pelmora::ui
