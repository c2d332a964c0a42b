/*
 * Checks how an item travels through the editor: a stored item becomes a draft, the draft is
 * compared with the item to detect changes, and it is turned back into a new or updated item.
 * Other cases cover details filled into a draft already being typed in, tags, and the wording of
 * the leave prompt. The last tests pin which rows each item kind shows and how a host is read out
 * of a website. Blank text is the recurring theme, since trimming and the choice between absent
 * and empty differ from field to field.
 */
#include "vault_ui/vault/edit/item_edit_state.h"
#include "vault_ui/vault/edit/item_form_spec.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Builds a login with a fixed id, title and timestamps, then runs the tweak last so that it can
// override any of these, including the kind. The parameter is a plain function pointer, so only
// lambdas without captures can be passed.
VaultItem stored(void (*tweak)(VaultItemFields&))
{
    VaultItemFields f;
    f.id = u"i1"_s;
    f.kind = ItemKind::login;
    f.title = u"Mail"_s;
    f.createdAt = f.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    tweak(f);
    return VaultItem(std::move(f));
}

TEST(ItemEditStateTest, ReopenedItemIsNotChangedWhateverItsStoredPositions)
{
    // The core numbers fields from 1000; the editor's rows count from 0.
    const VaultItem item = stored([](VaultItemFields& f) {
        f.username = u"me"_s;
        f.urls = {u"https://a.example"_s, u"https://b.example"_s};
        // Both rows have the same label and the second value has outer spaces; the draft has to
        // carry both through unaltered for the item to count as unchanged.
        f.customFields = {{u"PIN"_s, CustomFieldType::password, u"1234"_s, 1000},
                          {u"PIN"_s, CustomFieldType::text, u" spaced "_s, 1001}};
        f.tags = {u"ai-readable"_s, u"work"_s};
    });
    const EditorDraft d = draftFrom(item);
    EXPECT_FALSE(isDirty(d, item));
    ASSERT_EQ(d.customFields.size(), 2);
    // A draft row starts masked or open according to its type: the password row is masked, the
    // text row is not.
    EXPECT_TRUE(d.customFields[0].masked);
    EXPECT_FALSE(d.customFields[1].masked);
}

TEST(ItemEditStateTest, EachDifferenceIsAChange)
{
    const VaultItem item = stored([](VaultItemFields& f) {
        f.kind = ItemKind::database;
        f.extra = {{u"host"_s, u"db"_s}};
        f.customFields = {{u"Label"_s, CustomFieldType::text, u"v"_s, 1000}};
    });
    // Some of these edits index extras[0] and customFields[0], so the draft made from the item
    // must have at least one row in each list.
    const std::function<void(EditorDraft&)> edits[] = {
        [](EditorDraft& d) { d.title += QLatin1Char(' '); },  // untrimmed compare
        [](EditorDraft& d) { d.username = u"x"_s; },
        [](EditorDraft& d) { d.password = u"x"_s; },
        [](EditorDraft& d) { d.website = u"x"_s; },
        [](EditorDraft& d) { d.notes = u"x"_s; },
        [](EditorDraft& d) { d.totp = u"x"_s; },
        [](EditorDraft& d) { d.tags.append(u"x"_s); },
        [](EditorDraft& d) { d.extras[0].second = u"db2"_s; },
        [](EditorDraft& d) { d.customFields[0].type = CustomFieldType::url; },
        [](EditorDraft& d) { d.customFields[0].value += QLatin1Char(' '); },
        [](EditorDraft& d) { d.customFields.append(CustomFieldDraft{}); },  // an empty added row
    };
    int i = 0;
    for (const auto& edit : edits) {
        SCOPED_TRACE(i++);
        // Each edit gets a fresh draft that is first shown to be clean, so a change can come only
        // from that one edit and not from an earlier one.
        EditorDraft d = draftFrom(item);
        EXPECT_FALSE(isDirty(d, item));
        edit(d);
        EXPECT_TRUE(isDirty(d, item));
    }
    EditorDraft labelled = draftFrom(item);
    labelled.customFields[0].label = u" Label "_s;  // labels compare trimmed
    EXPECT_FALSE(isDirty(labelled, item));
}

TEST(ItemEditStateTest, CollectedCustomFields)
{
    // A row is dropped only when label and value are both blank after trimming. In the rows that
    // stay, the label is trimmed but the value keeps its spaces, as they may be part of a secret.
    const QList<CustomFieldDraft> rows = {
        {u"  "_s, CustomFieldType::text, u" "_s, false},        // blank: dropped
        {u" Name "_s, CustomFieldType::email, QString(), false},              // label only: kept
        {QString(), CustomFieldType::concealed, u" value "_s, true},          // value only: kept
    };
    const QList<CustomField> out = collectCustomFields(rows);
    ASSERT_EQ(out.size(), 2);
    // Positions count the kept rows from 1, so the dropped first row leaves no hole: the email row
    // gets 1 and the concealed row 2.
    EXPECT_EQ(out[0], (CustomField{u"Name"_s, CustomFieldType::email, QString(), 1}));
    EXPECT_EQ(out[1], (CustomField{QString(), CustomFieldType::concealed, u" value "_s, 2}));
}

TEST(ItemEditStateTest, NewItemFromATitleOnly)
{
    EditorDraft d;
    d.title = u"  Only a title "_s;
    d.password = QString();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // The id comes from the fourth argument, whose final 123 is finer than the milliseconds in
    // now. It is written in base 36 after the prefix, which keeps it to digits and lowercase
    // letters.
    const VaultItem item = buildNewItem(d, ItemKind::login, now, 1'700'000'000'000'123, std::nullopt);
    EXPECT_EQ(item.title(), u"Only a title"_s);
    EXPECT_EQ(item.id(), u"draft-"_s + QString::number(1'700'000'000'000'123LL, 36));
    // mid(6) skips the six characters of "draft-" and leaves only the number.
    EXPECT_TRUE(item.id().mid(6).contains(QRegularExpression(u"^[0-9a-z]+$"_s)));
    // For a new item, a field left empty is stored as absent rather than as an empty string.
    EXPECT_FALSE(item.username() || item.password() || item.totp() || item.notes());
    EXPECT_TRUE(item.urls().isEmpty());
    EXPECT_EQ(item.version(), 1);
    EXPECT_FALSE(item.vaultId().has_value());
}

TEST(ItemEditStateTest, UpdateClearsWhatWasBlankedAndKeepsWhatTheFormDoesNotShow)
{
    const VaultItem item = stored([](VaultItemFields& f) {
        f.kind = ItemKind::customItem;
        f.username = u"me"_s;
        f.password = u"pw"_s;
        f.notes = u"n"_s;
        f.totp = u"JBSWY3DPEHPK3PXP"_s;
        f.urls = {u"https://a.example"_s, u"https://b.example"_s, u"https://c.example"_s};
        // The form has no extra rows for this kind, so these entries can survive the update only
        // by being copied from the original item.
        f.extra = {{u"passkey_rp_id"_s, u"example.com"_s},
                   {u"passkey_private_key"_s, u"secret-key"_s}};
        f.tags = {u"passkey"_s};
        f.attachments = {AttachmentMeta{u"a1"_s, u"f.txt"_s, u"text/plain"_s, 3}};
        f.favorite = true;
    });
    EditorDraft d = draftFrom(item);
    // Username and totp hold only spaces here, while the other fields are truly empty; both forms
    // count as blanked.
    d.username = u"  "_s;
    d.password.clear();
    d.notes.clear();
    d.totp = u" "_s;
    d.website.clear();
    const VaultItem out = buildUpdatedItem(item, d);
    EXPECT_FALSE(out.username().has_value());
    // The password differs from the other cleared fields: it stays present as an empty string
    // instead of becoming absent, so a caller testing has_value() still sees one.
    EXPECT_EQ(out.password(), std::optional<QString>(QString()));
    EXPECT_FALSE(out.notes().has_value());
    EXPECT_FALSE(out.totp().has_value());
    // The first URL was the website; the others stay.
    EXPECT_EQ(out.urls(), (QStringList{u"https://b.example"_s, u"https://c.example"_s}));
    EXPECT_EQ(out.extra(), item.extra());
    EXPECT_TRUE(out.isPasskey());
    EXPECT_EQ(out.attachments(), item.attachments());
    EXPECT_TRUE(out.favorite());
    EXPECT_EQ(out.id(), item.id());
}

TEST(ItemEditStateTest, DetailFillsOnlyWhatIsStillEmptyAndKeepsRepeatedLabels)
{
    const VaultItem detail = stored([](VaultItemFields& f) {
        f.username = u"stored-user"_s;
        f.password = u"stored-pw"_s;
        f.urls = {u"https://a.example"_s};
        f.customFields = {{u"Code"_s, CustomFieldType::text, u"1"_s, 1000},
                          {u"Code"_s, CustomFieldType::text, u"2"_s, 1001},
                          {u"Typed"_s, CustomFieldType::text, u"3"_s, 1002}};
    });
    EditorDraft d;
    d.title = u"Mail"_s;
    d.password = u"typed-meanwhile"_s;
    // This row is already in the draft under a label that the stored item also uses, so the stored
    // "3" must not be added next to it.
    d.customFields = {{u"Typed"_s, CustomFieldType::text, u"mine"_s, false}};
    fillFromDetail(d, detail);
    EXPECT_EQ(d.username, u"stored-user"_s);
    EXPECT_EQ(d.password, u"typed-meanwhile"_s);
    EXPECT_EQ(d.website, u"https://a.example"_s);
    // One typed row plus the two stored Code rows makes three. Labels are checked against the rows
    // that were there before filling, not against those just added; otherwise the second Code
    // would be lost. Stored rows go after the typed one.
    ASSERT_EQ(d.customFields.size(), 3);
    EXPECT_EQ(d.customFields[1].value, u"1"_s);
    EXPECT_EQ(d.customFields[2].value, u"2"_s);
}

TEST(ItemEditStateTest, Tags)
{
    QStringList tags{u"work"_s};
    // The tag is trimmed before it is added, and the duplicate check respects case, so "Work" may
    // stand beside "work". A blank or exact duplicate returns false and leaves the list alone.
    EXPECT_TRUE(addTag(tags, u" Work "_s));
    EXPECT_FALSE(addTag(tags, u"work"_s));
    EXPECT_FALSE(addTag(tags, u"  "_s));
    EXPECT_EQ(tags, (QStringList{u"work"_s, u"Work"_s}));
    // The hidden-tag check, by contrast, ignores case.
    EXPECT_TRUE(isHiddenTag(u"AI-Readable"_s));
}

TEST(ItemEditStateTest, LeavePromptSubject)
{
    struct Case {
        bool zh;
        bool isNew;
        const char* title;
        const char* expected;
    };
    // Members left out of a case are false. The kind name is used only for a new item without a
    // title; an existing untitled item gets a general phrase instead.
    const Case cases[] = {
        {.isNew = true, .title = "", .expected = "the new Login"},
        {.zh = true, .isNew = true, .title = "", .expected = "正在创建的「Login」"},
        {.title = "Bank", .expected = "\"Bank\""},
        {.zh = true, .title = "Bank", .expected = "「Bank」"},
        {.title = "", .expected = "this item"},
        {.zh = true, .title = "", .expected = "此条目"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leavePromptSubject(c.zh, c.isNew, u"Login"_s, QString::fromUtf8(c.title)),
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
    // Members left out are false or null, so a case lists only the rows its kind shows.
    const Case cases[] = {
        {.kind = ItemKind::login, .username = true, .password = true, .website = true, .extras = 0,
         .passwordLabel = "Password"},
        {.kind = ItemKind::password, .password = true, .extras = 0, .passwordLabel = "Password"},
        {.kind = ItemKind::wifi, .password = true, .extras = 1, .passwordLabel = "Wi-Fi password"},
        {.kind = ItemKind::database, .username = true, .password = true, .extras = 3,
         .passwordLabel = "Login password"},
        {.kind = ItemKind::server, .username = true, .password = true, .extras = 3, .passwordLabel = "Login password"},
        {.kind = ItemKind::emailAccount, .username = true, .password = true, .extras = 4,
         .passwordLabel = "Email password"},
        {.kind = ItemKind::secureNote, .extras = 0},
        {.kind = ItemKind::customItem, .extras = 0},
        {.kind = ItemKind::creditCard, .extras = 8},
        {.kind = ItemKind::bankAccount, .extras = 8},
        {.kind = ItemKind::sshKey, .extras = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(itemKindName(c.kind).toStdString());
        EXPECT_EQ(showsUsernameField(c.kind), c.username);
        EXPECT_EQ(showsPasswordField(c.kind), c.password);
        EXPECT_EQ(showsWebsiteRows(c.kind), c.website);
        EXPECT_EQ(int(kindExtraFields(c.kind).size()), c.extras);
        // The label is null for kinds without a password row, and no label is checked for them.
        if (c.passwordLabel) {
            EXPECT_EQ(passwordLabel(c.kind).in(false), QString::fromUtf8(c.passwordLabel));
        }
    }
    // Among the credit card's extra fields, cvv and pin must be masked and the rest must not be,
    // so a new masked field also needs a change here.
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
    // The host is what remains once outer spaces, scheme, user info, port, path, query and
    // fragment are gone, in lowercase and without a final dot. The second case thus shrinks to
    // mail.example.com. A missing scheme is accepted, an IPv6 host keeps its brackets, and an
    // unclosed bracket, an inner space or an empty host gives no result.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"https://github.com"_s, u"github.com"_s},
        {u"  HTTPS://User:pw@Mail.Example.COM:8443/a?b#c "_s, u"mail.example.com"_s},
        {u"example.org/login"_s, u"example.org"_s},
        {u"//cdn.example.net"_s, u"cdn.example.net"_s},
        {u"https://example.com./"_s, u"example.com"_s},
        {u"http://[::1]:8080/"_s, u"[::1]"_s},
        {u"http://[::1"_s, std::nullopt},
        {u"https://exa mple.com"_s, std::nullopt},
        {u"https://"_s, std::nullopt},
        {QString(), std::nullopt},
        {u"https://例子.测试"_s, u"例子.测试"_s},
    };
    for (const auto& [url, host] : cases) {
        SCOPED_TRACE(url.toStdString());
        // This test stands outside the namespace, hence the qualified name.
        EXPECT_EQ(pelmora::ui::websiteHost(url), host);
    }
}
