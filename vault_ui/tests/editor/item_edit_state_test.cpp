/*
 * Tests the editor's logic without any widget: turning a stored item into a draft, telling whether
 * the draft differs from it, and building the item to save. draftFrom() and isDirty() must agree,
 * so that an untouched draft is no change. buildNewItem() starts from the draft alone, while
 * buildUpdatedItem() works on top of the stored item so that data the form does not show survives.
 * fillFromDetail() serves a detail that arrives after typing has begun. The form spec tests check
 * which rows a kind shows and how a host is read from a website.
 */
#include "vault_ui/vault/edit/item_edit_state.h"
#include "vault_ui/vault/edit/item_form_spec.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora::ui {
namespace {

// Makes a small login and lets the test change it. tweak runs after the defaults, so it can
// replace the kind as well; being a plain function pointer, it takes lambdas that capture nothing.
VaultItem stored(void (*tweak)(VaultItemFields&))
{
    VaultItemFields f;
    f.id = QStringLiteral("i1");
    f.kind = ItemKind::login;
    f.title = QStringLiteral("Mail");
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    tweak(f);
    return VaultItem(std::move(f));
}

TEST(ItemEditStateTest, ReopenedItemIsNotChangedWhateverItsStoredPositions)
{
    // The core numbers fields from 1000; the editor's rows count from 0.
    const VaultItem item = stored([](VaultItemFields& f) {
        f.username = QStringLiteral("me");
        f.urls = {QStringLiteral("https://a.example"), QStringLiteral("https://b.example")};
        f.customFields = {{QStringLiteral("PIN"), CustomFieldType::password, QStringLiteral("1234"), 1000},
                          {QStringLiteral("PIN"), CustomFieldType::text, QStringLiteral(" spaced "), 1001}};
        f.tags = {QStringLiteral("ai-readable"), QStringLiteral("work")};
    });
    const EditorDraft d = draftFrom(item);
    EXPECT_FALSE(isDirty(d, item));
    ASSERT_EQ(d.customFields.size(), 2);
    // Masking follows the type and not the label: both rows are called PIN, yet the password one
    // starts hidden and the text one does not.
    EXPECT_TRUE(d.customFields[0].masked);
    EXPECT_FALSE(d.customFields[1].masked);
}

TEST(ItemEditStateTest, EachDifferenceIsAChange)
{
    // The edit to extras[0] needs a row to change. A database has extra fields, while a login has
    // none.
    const VaultItem item = stored([](VaultItemFields& f) {
        f.kind = ItemKind::database;
        f.extra = {{QStringLiteral("host"), QStringLiteral("db")}};
        f.customFields = {{QStringLiteral("Label"), CustomFieldType::text, QStringLiteral("v"), 1000}};
    });
    // isDirty() also looks at parts the kind has no row for: a database shows no website, yet a
    // website in the draft counts. Titles and values are compared with their spaces, so "v" and "v
    // " differ.
    const std::function<void(EditorDraft&)> edits[] = {
        [](EditorDraft& d) { d.title += QLatin1Char(' '); },  // untrimmed compare
        [](EditorDraft& d) { d.username = QStringLiteral("x"); },
        [](EditorDraft& d) { d.password = QStringLiteral("x"); },
        [](EditorDraft& d) { d.website = QStringLiteral("x"); },
        [](EditorDraft& d) { d.notes = QStringLiteral("x"); },
        [](EditorDraft& d) { d.totp = QStringLiteral("x"); },
        [](EditorDraft& d) { d.tags.append(QStringLiteral("x")); },
        [](EditorDraft& d) { d.extras[0].second = QStringLiteral("db2"); },
        [](EditorDraft& d) { d.customFields[0].type = CustomFieldType::url; },
        [](EditorDraft& d) { d.customFields[0].value += QLatin1Char(' '); },
        [](EditorDraft& d) { d.customFields.append(CustomFieldDraft{}); },  // an empty added row
    };
    int i = 0;
    for (const auto& edit : edits) {
        SCOPED_TRACE(i++);
        // Each edit gets a fresh draft that is first found unchanged, so the difference seen
        // afterwards comes from that edit alone.
        EditorDraft d = draftFrom(item);
        EXPECT_FALSE(isDirty(d, item));
        edit(d);
        EXPECT_TRUE(isDirty(d, item));
    }
    EditorDraft labelled = draftFrom(item);
    labelled.customFields[0].label = QStringLiteral(" Label ");  // labels compare trimmed
    EXPECT_FALSE(isDirty(labelled, item));
}

TEST(ItemEditStateTest, CollectedCustomFields)
{
    const QList<CustomFieldDraft> rows = {
        {QStringLiteral("  "), CustomFieldType::text, QStringLiteral(" "), false},        // blank: dropped
        {QStringLiteral(" Name "), CustomFieldType::email, QString(), false},              // label only: kept
        {QString(), CustomFieldType::concealed, QStringLiteral(" value "), true},          // value only: kept
    };
    // Positions count the rows that are kept, from 1. The blank first row is dropped, so the
    // second gets 1 and the third gets 2. Labels are trimmed, while " value " keeps its spaces.
    const QList<CustomField> out = collectCustomFields(rows);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], (CustomField{QStringLiteral("Name"), CustomFieldType::email, QString(), 1}));
    EXPECT_EQ(out[1], (CustomField{QString(), CustomFieldType::concealed, QStringLiteral(" value "), 2}));
}

TEST(ItemEditStateTest, NewItemFromATitleOnly)
{
    EditorDraft d;
    d.title = QStringLiteral("  Only a title ");
    d.password = QString();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // The caller passes in both the time and the number for the id, so the result is repeatable.
    // The number is written in base 36 after "draft-", which is 6 characters long; hence mid(6)
    // below.
    const VaultItem item = buildNewItem(d, ItemKind::login, now, 1'700'000'000'000'123, std::nullopt);
    EXPECT_EQ(item.title(), QStringLiteral("Only a title"));
    EXPECT_EQ(item.id(), QStringLiteral("draft-") + QString::number(1'700'000'000'000'123LL, 36));
    EXPECT_TRUE(item.id().mid(6).contains(QRegularExpression(QStringLiteral("^[0-9a-z]+$"))));
    // An optional is true even when it holds an empty string, so this demands that all four are
    // absent, not just blank.
    EXPECT_FALSE(item.username() || item.password() || item.totp() || item.notes());
    EXPECT_TRUE(item.urls().isEmpty());
    EXPECT_EQ(item.version(), 1);
    EXPECT_FALSE(item.vaultId().has_value());
}

TEST(ItemEditStateTest, UpdateClearsWhatWasBlankedAndKeepsWhatTheFormDoesNotShow)
{
    const VaultItem item = stored([](VaultItemFields& f) {
        f.kind = ItemKind::customItem;
        f.username = QStringLiteral("me");
        f.password = QStringLiteral("pw");
        f.notes = QStringLiteral("n");
        f.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
        f.urls = {QStringLiteral("https://a.example"), QStringLiteral("https://b.example"), QStringLiteral("https://c.example")};
        // A custom item has no extra rows, so neither key appears in the form. Both must be
        // carried over from the stored item, or an unrelated edit would lose the passkey.
        f.extra = {{QStringLiteral("passkey_rp_id"), QStringLiteral("example.com")},
                   {QStringLiteral("passkey_private_key"), QStringLiteral("secret-key")}};
        f.tags = {QStringLiteral("passkey")};
        f.attachments = {AttachmentMeta{QStringLiteral("a1"), QStringLiteral("f.txt"), QStringLiteral("text/plain"), 3}};
        f.favorite = true;
    });
    EditorDraft d = draftFrom(item);
    d.username = QStringLiteral("  ");
    d.password.clear();
    d.notes.clear();
    d.totp = QStringLiteral(" ");
    d.website.clear();
    // Blanked fields do not all end alike. The username, the notes and the one-time key become
    // absent, and spaces alone count as blank for the username and the key. A cleared password
    // stays present as an empty string, unlike the empty one of a new item.
    const VaultItem out = buildUpdatedItem(item, d);
    EXPECT_FALSE(out.username().has_value());
    EXPECT_EQ(out.password(), std::optional<QString>(QString()));
    EXPECT_FALSE(out.notes().has_value());
    EXPECT_FALSE(out.totp().has_value());
    // The first URL was the website; the others stay.
    EXPECT_EQ(out.urls(), (QStringList{QStringLiteral("https://b.example"), QStringLiteral("https://c.example")}));
    EXPECT_EQ(out.extra(), item.extra());
    EXPECT_TRUE(out.isPasskey());
    EXPECT_EQ(out.attachments(), item.attachments());
    EXPECT_TRUE(out.favorite());
    EXPECT_EQ(out.id(), item.id());
}

TEST(ItemEditStateTest, DetailFillsOnlyWhatIsStillEmptyAndKeepsRepeatedLabels)
{
    const VaultItem detail = stored([](VaultItemFields& f) {
        f.username = QStringLiteral("stored-user");
        f.password = QStringLiteral("stored-pw");
        f.urls = {QStringLiteral("https://a.example")};
        f.customFields = {{QStringLiteral("Code"), CustomFieldType::text, QStringLiteral("1"), 1000},
                          {QStringLiteral("Code"), CustomFieldType::text, QStringLiteral("2"), 1001},
                          {QStringLiteral("Typed"), CustomFieldType::text, QStringLiteral("3"), 1002}};
    });
    EditorDraft d;
    d.title = QStringLiteral("Mail");
    d.password = QStringLiteral("typed-meanwhile");
    d.customFields = {{QStringLiteral("Typed"), CustomFieldType::text, QStringLiteral("mine"), false}};
    // Labels are matched against the rows the draft had before the fill. "Typed" is already there,
    // so the stored value 3 is skipped, and both "Code" rows are added after it, giving mine, 1,
    // 2. Matching against rows just added would lose the second "Code".
    fillFromDetail(d, detail);
    EXPECT_EQ(d.username, QStringLiteral("stored-user"));
    EXPECT_EQ(d.password, QStringLiteral("typed-meanwhile"));
    EXPECT_EQ(d.website, QStringLiteral("https://a.example"));
    ASSERT_EQ(d.customFields.size(), 3);
    EXPECT_EQ(d.customFields[1].value, QStringLiteral("1"));
    EXPECT_EQ(d.customFields[2].value, QStringLiteral("2"));
}

TEST(ItemEditStateTest, Tags)
{
    QStringList tags{QStringLiteral("work")};
    // addTag() trims and then compares with case, so " Work " joins "work" as a second tag. It
    // returns false and leaves the list alone for a repeat or a blank, whereas isHiddenTag()
    // ignores case.
    EXPECT_TRUE(addTag(tags, QStringLiteral(" Work ")));
    EXPECT_FALSE(addTag(tags, QStringLiteral("work")));
    EXPECT_FALSE(addTag(tags, QStringLiteral("  ")));
    EXPECT_EQ(tags, (QStringList{QStringLiteral("work"), QStringLiteral("Work")}));
    EXPECT_TRUE(isHiddenTag(QStringLiteral("AI-Readable")));
}

TEST(ItemEditStateTest, LeavePromptSubject)
{
    struct Case {
        bool zh;
        bool isNew;
        const char* title;
        const char* expected;
    };
    // A new item without a title is named by its kind, a stored one by its quoted title, and a
    // stored one without a title by a general phrase.
    const Case cases[] = {
        {false, true, "", "the new Login"},
        {true, true, "", "正在创建的「Login」"},
        {false, false, "Bank", "\"Bank\""},
        {true, false, "Bank", "「Bank」"},
        {false, false, "", "this item"},
        {true, false, "", "此条目"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leavePromptSubject(c.zh, c.isNew, QStringLiteral("Login"), QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(ItemFormSpecTest, RowsByKind)
{
    struct Case {
        ItemKind kind;
        bool username;
        bool password;
        bool website;
        int extras;
        const char* passwordLabel;
    };
    // The number is how many extra fields the kind has. A null label goes with the kinds that have
    // no password row, and the label check is skipped for them.
    const Case cases[] = {
        {ItemKind::login, true, true, true, 0, "Password"},
        {ItemKind::password, false, true, false, 0, "Password"},
        {ItemKind::wifi, false, true, false, 1, "Wi-Fi password"},
        {ItemKind::database, true, true, false, 3, "Login password"},
        {ItemKind::server, true, true, false, 3, "Login password"},
        {ItemKind::emailAccount, true, true, false, 4, "Email password"},
        {ItemKind::secureNote, false, false, false, 0, nullptr},
        {ItemKind::customItem, false, false, false, 0, nullptr},
        {ItemKind::creditCard, false, false, false, 8, nullptr},
        {ItemKind::bankAccount, false, false, false, 8, nullptr},
        {ItemKind::sshKey, false, false, false, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(itemKindName(c.kind).toStdString());
        EXPECT_EQ(showsUsernameField(c.kind), c.username);
        EXPECT_EQ(showsPasswordField(c.kind), c.password);
        EXPECT_EQ(showsWebsiteRows(c.kind), c.website);
        EXPECT_EQ(int(kindExtraFields(c.kind).size()), c.extras);
        if (c.passwordLabel) {
            EXPECT_EQ(passwordLabel(c.kind).in(false), QString::fromUtf8(c.passwordLabel));
        }
    }
    // Comparing the flag with the key test works both ways: cvv or pin shown openly fails, and so
    // does any other card field that is masked.
    for (const ExtraFieldSpec& f : kindExtraFields(ItemKind::creditCard)) {
        const QString key = QString::fromLatin1(f.key);
        EXPECT_EQ(f.masked, key == QLatin1String("cvv") || key == QLatin1String("pin")) << f.key;
    }
    for (ItemKind kind : allItemKinds())
        EXPECT_FALSE(titlePlaceholder(kind).in(true).isEmpty());
}

} // namespace
} // namespace pelmora::ui

TEST(ItemFormSpecTest, TheWebsitesHostIsFoundAsTheVaultCoreFindsIt)
{
    // The second case shows most of the steps: the outer spaces, the scheme, User:pw@, the port
    // and the path go, and the rest is lowered to mail.example.com. A scheme is not required, one
    // dot at the end is dropped, and an IPv6 host keeps its brackets. An unclosed bracket, a space
    // inside the host or no host at all gives no result.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("https://github.com"), QStringLiteral("github.com")},
        {QStringLiteral("  HTTPS://User:pw@Mail.Example.COM:8443/a?b#c "), QStringLiteral("mail.example.com")},
        {QStringLiteral("example.org/login"), QStringLiteral("example.org")},
        {QStringLiteral("//cdn.example.net"), QStringLiteral("cdn.example.net")},
        {QStringLiteral("https://example.com./"), QStringLiteral("example.com")},
        {QStringLiteral("http://[::1]:8080/"), QStringLiteral("[::1]")},
        {QStringLiteral("http://[::1"), std::nullopt},
        {QStringLiteral("https://exa mple.com"), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("https://例子.测试"), QStringLiteral("例子.测试")},
    };
    for (const auto& [url, host] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(pelmora::ui::websiteHost(url), host);
    }
}
