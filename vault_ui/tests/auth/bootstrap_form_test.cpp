/*
 * Exercises the logic behind connecting to an existing vault, on plain values and without widgets.
 * A scanned text is decoded into a LAN or a set-up payload, apply() moves that into the form,
 * canSubmit() decides whether Continue is open, and request() turns the form into the arguments to
 * send. The last test reads vault ids out of a failure text, one of which can be passed back to
 * request() as the target. Most checks are tables whose row name is printed with a failure.
 */
#include "vault_ui/auth/bootstrap_form.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelmora::ui {
namespace {

// Runs each text through both decoders and through the combined one. No row expects both kinds,
// and the combined decoder must accept exactly when one of the two does.
TEST(PairingPayloads, OnlyTheExactFormsDecode)
{
    struct Case {
        const char* name;
        const char* text;
        bool lan, setup;
    };
    // The LAN rows vary one thing at a time from a complete code: the port must be a whole JSON
    // number from 1 to 65535, and host and certificate must be present. A set-up code needs only
    // its version and a kind that is not empty; whether the kind is supported is decided later, by
    // apply().
    const Case cases[] = {
        {"lan", R"({"t":"pelmora-lan","v":1,"h":"192.168.1.20","p":47631,"c":"482913","k":"cert-7f3a"})", true, false},
        {"lan port 0", R"({"t":"pelmora-lan","v":1,"h":"h","p":0,"c":"c","k":"k"})", false, false},
        {"lan port 65536", R"({"t":"pelmora-lan","v":1,"h":"h","p":65536,"c":"c","k":"k"})", false, false},
        {"lan port not whole", R"({"t":"pelmora-lan","v":1,"h":"h","p":80.5,"c":"c","k":"k"})", false, false},
        {"lan port as text", R"({"t":"pelmora-lan","v":1,"h":"h","p":"80","c":"c","k":"k"})", false, false},
        {"lan empty host", R"({"t":"pelmora-lan","v":1,"h":"","p":80,"c":"c","k":"k"})", false, false},
        {"lan without certificate", R"({"t":"pelmora-lan","v":1,"h":"h","p":80,"c":"c"})", false, false},
        {"lan version 2", R"({"t":"pelmora-lan","v":2,"h":"h","p":80,"c":"c","k":"k"})", false, false},
        {"setup", R"({"t":"pelmora-bootstrap","v":1,"k":"webdav","u":"https://dav.example/","n":"ann","w":"pw"})",
         false, true},
        {"setup, unknown kind still decodes", R"({"t":"pelmora-bootstrap","v":1,"k":"lan"})", false, true},
        {"setup without kind", R"({"t":"pelmora-bootstrap","v":1})", false, false},
        {"setup empty kind", R"({"t":"pelmora-bootstrap","v":1,"k":""})", false, false},
        {"setup version as text", R"({"t":"pelmora-bootstrap","v":"1","k":"icloud"})", false, false},
        {"setup vault id outside the alphabet", R"({"t":"pelmora-bootstrap","v":1,"k":"icloud","i":"../x"})", false,
         false},
        {"other type", R"({"t":"something-else","v":1,"k":"icloud"})", false, false},
        {"an array", R"([1,2])", false, false},
        {"not JSON", "https://example.com/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(LanPairingPayload::tryDecode(text).has_value(), c.lan);
        EXPECT_EQ(BootstrapPayload::tryDecode(text).has_value(), c.setup);
        const std::optional<PairingPayload> any = decodePairingPayload(text);
        EXPECT_EQ(any.has_value(), c.lan || c.setup);
        if (any) {
            // Accepting is not enough: the result must also hold the right alternative.
            EXPECT_EQ(std::holds_alternative<LanPairingPayload>(*any), c.lan);
        }
    }

    // Reads the first row by its index, so the complete LAN code has to stay at the top of the
    // table.
    const auto lan = LanPairingPayload::tryDecode(QString::fromUtf8(cases[0].text));
    ASSERT_TRUE(lan);
    EXPECT_EQ(*lan, (LanPairingPayload{QStringLiteral("192.168.1.20"), 47631, QStringLiteral("482913"),
                                       QStringLiteral("cert-7f3a")}));
    // Fields of another type are not taken.
    const auto setup =
        BootstrapPayload::tryDecode(QStringLiteral(R"({"t":"pelmora-bootstrap","v":1,"k":"dropbox","d":7,"f":"/V"})"));
    ASSERT_TRUE(setup);
    // The numeric "d" is dropped and the rest of the code still decodes, unlike a LAN port given
    // as text, which refuses the whole code.
    EXPECT_FALSE(setup->dropboxToken.has_value());
    EXPECT_EQ(setup->folder, QStringLiteral("/V"));

    // An empty optional field is absent and never refuses the code; blanks
    // are a value.
    const auto empties = BootstrapPayload::tryDecode(QStringLiteral(
        R"({"t":"pelmora-bootstrap","v":1,"k":"webdav","f":"","u":"https://dav.example/","n":"","w":" ","d":"","i":""})"));
    ASSERT_TRUE(empties);
    // The order is kind, folder, WebDAV address, user, password, Dropbox token and vault id. Only
    // the password of one blank survives; the fields given as "" compare equal to absent ones.
    EXPECT_EQ(*empties, (BootstrapPayload{QStringLiteral("webdav"), std::nullopt, QStringLiteral("https://dav.example/"),
                                          std::nullopt, QStringLiteral(" "), std::nullopt, std::nullopt}));
}

TEST(BootstrapForm, ContinueNeedsThePasswordAndTheChosenDestinationsDetails)
{
    struct Case {
        const char* name;
        std::function<void(BootstrapForm&)> fill;
        bool enabled;
    };
    using D = SyncDestination;
    // Each row fills in the destination only; the loop adds the master password. Folder and WebDAV
    // user are judged without surrounding blanks, while for a password or token a blank is a real
    // character.
    const QList<Case> cases{
        {"icloud before the probe answered", [](BootstrapForm& f) { f.destination = D::icloud; }, false},
        {"icloud with a container",
         [](BootstrapForm& f) {
             f.destination = D::icloud;
             f.icloudContainer = QStringLiteral("/icloud/Pelmora");
         },
         true},
        {"local folder empty", [](BootstrapForm& f) { f.destination = D::localFolder; }, false},
        {"local folder of spaces",
         [](BootstrapForm& f) {
             f.destination = D::localFolder;
             f.setFolderPath(QStringLiteral("   "));
         },
         false},
        {"local folder",
         [](BootstrapForm& f) {
             f.destination = D::localFolder;
             f.setFolderPath(QStringLiteral(" /sync/vault "));
         },
         true},
        {"webdav user of spaces",
         [](BootstrapForm& f) {
             f.destination = D::webdav;
             f.setWebdavUrl(QStringLiteral("https://dav.example/"));
             f.setWebdavUser(QStringLiteral("  "));
             f.setWebdavPassword(QStringLiteral("pw"));
         },
         false},
        {"webdav password of spaces counts",
         [](BootstrapForm& f) {
             f.destination = D::webdav;
             f.setWebdavUrl(QStringLiteral("https://dav.example/"));
             f.setWebdavUser(QStringLiteral("ann"));
             f.setWebdavPassword(QStringLiteral("  "));
         },
         true},
        {"dropbox token of spaces counts",
         [](BootstrapForm& f) {
             f.destination = D::dropbox;
             f.setDropboxToken(QStringLiteral(" "));
         },
         true},
        {"lan typed values of other kinds do not help",
         [](BootstrapForm& f) {
             // LAN details come from a scanned code here, so values typed for Dropbox or a folder
             // must not open Continue.
             f.destination = D::lan;
             f.setDropboxToken(QStringLiteral("t"));
             f.setFolderPath(QStringLiteral("/f"));
         },
         false},
        {"lan scanned",
         [](BootstrapForm& f) {
             // Sets no destination itself: apply() switches to LAN along with filling in the
             // details.
             f.apply(LanPairingPayload{QStringLiteral("h"), 80, QStringLiteral("c"), QStringLiteral("k")});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootstrapForm form;
        c.fill(form);
        // Three conditions in turn: without a master password every row is refused, a single blank
        // is enough as one, and a running request closes Continue again whatever is filled in.
        EXPECT_FALSE(form.canSubmit()); // no master password yet
        form.setMasterPassword(QStringLiteral(" "));
        EXPECT_EQ(form.canSubmit(), c.enabled);
        form.busy = true;
        EXPECT_FALSE(form.canSubmit());
    }
}

TEST(BootstrapForm, AScannedCodeFillsOneDestinationAndTheRequestCarriesOnlyThat)
{
    BootstrapForm form;
    form.setMasterPassword(QStringLiteral("correct horse "));
    form.setDropboxToken(QStringLiteral("typed-token"));

    // A WebDAV code from the iCloud tab: the WebDAV values, its vault id.
    BootstrapPayload webdav{QStringLiteral("webdav"), std::nullopt, QStringLiteral("https://dav.example/"),
                            QStringLiteral("ann"), QStringLiteral("pw"), std::nullopt, QStringLiteral("v1")};
    // The token typed above belongs to another kind. The scan switches the destination, and
    // request() must leave that token out although the form has held it.
    EXPECT_EQ(form.apply(webdav), BootstrapForm::ScanOutcome::filled);
    EXPECT_EQ(form.destination, SyncDestination::webdav);
    EXPECT_TRUE(form.canSubmit());
    BootstrapFromSyncArgs a = form.request();
    EXPECT_EQ(a.provider, QStringLiteral("webdav"));
    EXPECT_EQ(a.webdavUrl, QStringLiteral("https://dav.example/"));
    EXPECT_EQ(a.webdavUser, QStringLiteral("ann"));
    EXPECT_EQ(a.webdavPassword, QStringLiteral("pw"));
    EXPECT_FALSE(a.dropboxToken.has_value()); // typed for another kind: not sent
    EXPECT_FALSE(a.folder.has_value());
    EXPECT_EQ(a.masterPassword, QStringLiteral("correct horse ")); // untrimmed
    EXPECT_EQ(a.targetVaultId, QStringLiteral("v1"));
    // An id passed in, such as the one picked from several vaults, wins over the scanned "v1".
    EXPECT_EQ(form.request(QStringLiteral("c3d4")).targetVaultId, QStringLiteral("c3d4"));

    // An unsupported kind keeps the destination and its values, takes its vault id.
    BootstrapPayload lanSetup{QStringLiteral("lan")};
    // This is a set-up code whose kind is "lan", not a LAN pairing code. It carries no vault id,
    // so the earlier "v1" is cleared even though the WebDAV values stay.
    EXPECT_EQ(form.apply(lanSetup), BootstrapForm::ScanOutcome::unsupportedKind);
    EXPECT_EQ(form.destination, SyncDestination::webdav);
    EXPECT_EQ(form.webdavUser, QStringLiteral("ann"));
    EXPECT_FALSE(form.targetVaultId.has_value());

    // A Dropbox code carries its folder; a hand-typed token alone carries none.
    BootstrapForm typed;
    typed.destination = SyncDestination::dropbox;
    typed.setDropboxToken(QStringLiteral("tok"));
    EXPECT_FALSE(typed.request().folder.has_value());
    BootstrapPayload dropbox{QStringLiteral("dropbox"), QStringLiteral("/Apps/Pelmora"), std::nullopt, std::nullopt,
                             std::nullopt, QStringLiteral("tok2")};
    typed.apply(dropbox);
    // The scan replaces the typed "tok" with "tok2" and adds the folder, which was absent as long
    // as only the token had been typed.
    EXPECT_EQ(typed.request().folder, QStringLiteral("/Apps/Pelmora"));
    EXPECT_EQ(typed.request().dropboxToken, QStringLiteral("tok2"));

    // A LAN code leaves the vault id from an earlier set-up code alone.
    BootstrapForm lan;
    // Stands for the id an earlier set-up code left behind. A LAN code has no vault id field, so
    // applying it must not clear this one.
    lan.targetVaultId = QStringLiteral("v9");
    lan.apply(LanPairingPayload{QStringLiteral("10.0.0.2"), 5000, QStringLiteral("c"), QStringLiteral("k")});
    const BootstrapFromSyncArgs l = lan.request();
    EXPECT_EQ(l.provider, QStringLiteral("lan"));
    EXPECT_EQ(l.lanHost, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(l.lanPort, 5000);
    EXPECT_EQ(l.targetVaultId, QStringLiteral("v9"));
}

TEST(BootstrapForm, TheSeveralVaultsListKeepsOnlyIdsOfTheIdAlphabet)
{
    struct Case {
        const char* failure;
        std::optional<QStringList> ids;
    };
    // The marker may stand anywhere in the text but must match in case. Ids are read up to the
    // first character that is neither a comma nor in the alphabet, so in the first row the closing
    // bracket ends the list after "c3d4". An empty list differs from none: ",," follows the marker
    // with commas and yields no ids, while a blank right after the marker means that there is no
    // list.
    const Case cases[] = {
        {"FfiError.Sync(MULTIPLE_VAULTS:a1b2,c3d4)", QStringList{"a1b2", "c3d4"}},
        {"MULTIPLE_VAULTS:ab cd", QStringList{"ab"}},          // a space ends the list
        {"MULTIPLE_VAULTS:default", QStringList{"default"}},   // named vaults survive
        {"MULTIPLE_VAULTS:ab,CD,v_1", QStringList{"ab", "CD", "v_1"}},
        {"MULTIPLE_VAULTS:ab/../x", QStringList{"ab"}},
        {"MULTIPLE_VAULTS:,,", QStringList{}},                 // only commas: the picker offers Cancel
        {"MULTIPLE_VAULTS: ab", std::nullopt},
        {"multiple_vaults:ab", std::nullopt},
        {"no vault on the remote", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        EXPECT_EQ(parseMultipleVaults(QString::fromLatin1(c.failure)), c.ids);
    }
    // An over-long id cannot be a vault the core named.
    EXPECT_EQ(parseMultipleVaults(QStringLiteral("MULTIPLE_VAULTS:ok,") + QString(65, QLatin1Char('a'))),
              QStringList{QStringLiteral("ok")});
}

} // namespace
} // namespace pelmora::ui
