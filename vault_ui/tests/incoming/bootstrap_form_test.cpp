/*
 * Checks the path from scanned text to the request that joins an existing vault. Text goes through
 * a decoder for LAN or set-up codes, or through decodePairingPayload, which tries for either and
 * returns a variant. The form's apply then picks the destination and stores its values, canSubmit
 * weighs them together with the master password and the busy flag, and request copies out what
 * belongs to the chosen destination. The last test covers the answer that several vaults exist:
 * the ids are parsed from the core's failure words, and request can take an id as its argument.
 */
#include "vault_ui/incoming/bootstrap_form.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Every text goes to both decoders, so a row with neither flag set shows that both refuse it. The
// refused LAN rows each break one thing in a code that is otherwise complete, which ties a failure
// to one check.
TEST(PairingPayloads, OnlyTheExactFormsDecode)
{
    struct Case {
        const char* name;
        const char* text;
        // The decoder that must accept the text. A row that leaves both out gets false for both,
        // meaning a refusal.
        bool lan, setup;
    };
    // The port rows sit just outside the range on both sides: 0 and 65536 are refused, and so are
    // 80.5 and the string "80". An unknown set-up kind still decodes, because it is the form's
    // apply that reports it as unsupported.
    const Case cases[] = {
        {.name = "lan",
         .text = R"({"t":"pelmora-lan","v":1,"h":"192.168.1.20","p":47631,"c":"482913","k":"cert-7f3a"})", .lan = true},
        {.name = "lan port 0", .text = R"({"t":"pelmora-lan","v":1,"h":"h","p":0,"c":"c","k":"k"})"},
        {.name = "lan port 65536", .text = R"({"t":"pelmora-lan","v":1,"h":"h","p":65536,"c":"c","k":"k"})"},
        {.name = "lan port not whole", .text = R"({"t":"pelmora-lan","v":1,"h":"h","p":80.5,"c":"c","k":"k"})"},
        {.name = "lan port as text", .text = R"({"t":"pelmora-lan","v":1,"h":"h","p":"80","c":"c","k":"k"})"},
        {.name = "lan empty host", .text = R"({"t":"pelmora-lan","v":1,"h":"","p":80,"c":"c","k":"k"})"},
        {.name = "lan without certificate", .text = R"({"t":"pelmora-lan","v":1,"h":"h","p":80,"c":"c"})"},
        {.name = "lan version 2", .text = R"({"t":"pelmora-lan","v":2,"h":"h","p":80,"c":"c","k":"k"})"},
        {.name = "setup",
         .text = R"({"t":"pelmora-bootstrap","v":1,"k":"webdav","u":"https://dav.example/","n":"ann","w":"pw"})",
         .setup = true},
        {.name = "setup, unknown kind still decodes", .text = R"({"t":"pelmora-bootstrap","v":1,"k":"lan"})",
         .setup = true},
        {.name = "setup without kind", .text = R"({"t":"pelmora-bootstrap","v":1})"},
        {.name = "setup empty kind", .text = R"({"t":"pelmora-bootstrap","v":1,"k":""})"},
        {.name = "setup version as text", .text = R"({"t":"pelmora-bootstrap","v":"1","k":"icloud"})"},
        {.name = "setup vault id outside the alphabet",
         .text = R"({"t":"pelmora-bootstrap","v":1,"k":"icloud","i":"../x"})"},
        {.name = "other type", .text = R"({"t":"something-else","v":1,"k":"icloud"})"},
        {.name = "an array", .text = R"([1,2])"},
        {.name = "not JSON", .text = "https://example.com/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(LanPairingPayload::tryDecode(text).has_value(), c.lan);
        EXPECT_EQ(BootstrapPayload::tryDecode(text).has_value(), c.setup);
        // The combined decoder must agree with the two single ones: it yields a payload exactly
        // when one of them does.
        const std::optional<PairingPayload> any = decodePairingPayload(text);
        EXPECT_EQ(any.has_value(), c.lan || c.setup);
        if (any) {
            // A set-up text that came back as the LAN alternative would fail here, although it
            // decoded.
            EXPECT_EQ(std::holds_alternative<LanPairingPayload>(*any), c.lan);
        }
    }

    // Takes the full LAN row by position, so that row has to stay first in the table.
    const auto lan = LanPairingPayload::tryDecode(QString::fromUtf8(cases[0].text));
    ASSERT_TRUE(lan);
    EXPECT_EQ(*lan, (LanPairingPayload{u"192.168.1.20"_s, 47631, u"482913"_s,
                                       u"cert-7f3a"_s}));
    // Fields of another type are not taken.
    const auto setup =
        BootstrapPayload::tryDecode(uR"({"t":"pelmora-bootstrap","v":1,"k":"dropbox","d":7,"f":"/V"})"_s);
    // The number 7 under "d" costs the code only its token; the folder beside it is still read. A
    // version of the wrong type, as in the row with "v":"1", refuses the whole code instead.
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->dropboxToken.has_value());
    EXPECT_EQ(setup->folder, u"/V"_s);

    // An empty optional field is absent and never refuses the code; blanks
    // are a value.
    const auto empties = BootstrapPayload::tryDecode(uR"({"t":"pelmora-bootstrap","v":1,"k":"webdav","f":"","u":"https://dav.example/","n":"","w":" ","d":"","i":""})"_s);
    ASSERT_TRUE(empties);
    // Compared as a whole, in the order kind, folder, address, user, password, token, vault id.
    // The empty "f", "n", "d" and "i" come out as nullopt, while the password of one space stays.
    EXPECT_EQ(*empties, (BootstrapPayload{u"webdav"_s, std::nullopt, u"https://dav.example/"_s,
                                          std::nullopt, u" "_s, std::nullopt, std::nullopt}));
}

// Each row starts from a fresh form and says whether the destination's details alone are enough.
// The loop then adds the two other conditions, the master password and not being busy.
TEST(BootstrapForm, ContinueNeedsThePasswordAndTheChosenDestinationsDetails)
{
    struct Case {
        const char* name;
        // Puts the form in the state under test, through its public fields, its setters or a
        // scanned payload.
        std::function<void(BootstrapForm&)> fill;
        bool enabled;
    };
    using D = SyncDestination;
    // Blanks count differently by field. Two spaces as the WebDAV user leave the form disabled,
    // and so do three as the folder path, but two spaces as the WebDAV password or one as the
    // Dropbox token are accepted as real values.
    const QList<Case> cases{
        {"icloud before the probe answered", [](BootstrapForm& f) { f.destination = D::icloud; }, false},
        {"icloud with a container",
         [](BootstrapForm& f) {
             f.destination = D::icloud;
             // Stands in for the probe's answer. Without a container path the iCloud destination
             // stays disabled, as the row before shows.
             f.icloudContainer = u"/icloud/Pelmora"_s;
         },
         true},
        {"local folder empty", [](BootstrapForm& f) { f.destination = D::localFolder; }, false},
        {"local folder of spaces",
         [](BootstrapForm& f) {
             f.destination = D::localFolder;
             f.setFolderPath(u"   "_s);
         },
         false},
        {"local folder",
         [](BootstrapForm& f) {
             f.destination = D::localFolder;
             f.setFolderPath(u" /sync/vault "_s);
         },
         true},
        {"webdav user of spaces",
         [](BootstrapForm& f) {
             f.destination = D::webdav;
             f.setWebdavUrl(u"https://dav.example/"_s);
             f.setWebdavUser(u"  "_s);
             f.setWebdavPassword(u"pw"_s);
         },
         false},
        {"webdav password of spaces counts",
         [](BootstrapForm& f) {
             f.destination = D::webdav;
             f.setWebdavUrl(u"https://dav.example/"_s);
             f.setWebdavUser(u"ann"_s);
             f.setWebdavPassword(u"  "_s);
         },
         true},
        {"dropbox token of spaces counts",
         [](BootstrapForm& f) {
             f.destination = D::dropbox;
             f.setDropboxToken(u" "_s);
         },
         true},
        {"lan typed values of other kinds do not help",
         [](BootstrapForm& f) {
             // The form holds values of several kinds side by side, so the check has to look at
             // those of the chosen destination alone.
             f.destination = D::lan;
             f.setDropboxToken(u"t"_s);
             f.setFolderPath(u"/f"_s);
         },
         false},
        {"lan scanned",
         [](BootstrapForm& f) {
             // No destination is set by hand here: applying the payload has to select LAN as well
             // as supply the host, port, code and certificate.
             f.apply(LanPairingPayload{u"h"_s, 80, u"c"_s, u"k"_s});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootstrapForm form;
        c.fill(form);
        // Asked before the password is set, so that rows with complete details also show they are
        // not enough on their own.
        EXPECT_FALSE(form.canSubmit()); // no master password yet
        // One space is a valid master password, since it is not trimmed; a trimmed one would be
        // empty and fail the enabled rows.
        form.setMasterPassword(u" "_s);
        EXPECT_EQ(form.canSubmit(), c.enabled);
        // Busy has to win even where the line above expected true, otherwise a second request
        // could start while one is running.
        form.busy = true;
        EXPECT_FALSE(form.canSubmit());
    }
}

TEST(BootstrapForm, AScannedCodeFillsOneDestinationAndTheRequestCarriesOnlyThat)
{
    BootstrapForm form;
    form.setMasterPassword(u"correct horse "_s);
    // Typed before the scan, so the form really holds a Dropbox token when the request is later
    // checked for not carrying one.
    form.setDropboxToken(u"typed-token"_s);

    // A WebDAV code from the iCloud tab: the WebDAV values, its vault id.
    BootstrapPayload webdav{u"webdav"_s, std::nullopt, u"https://dav.example/"_s,
                            u"ann"_s, u"pw"_s, std::nullopt, u"v1"_s};
    // The payload names its kind, and apply moves the form to that destination by itself. The
    // outcome tells the caller whether anything was filled in.
    EXPECT_EQ(form.apply(webdav), BootstrapForm::ScanOutcome::filled);
    EXPECT_EQ(form.destination, SyncDestination::webdav);
    EXPECT_TRUE(form.canSubmit());
    // With WebDAV chosen, the request takes the address, user and password from the code; folder
    // and token stay absent rather than empty.
    BootstrapFromSyncArgs a = form.request();
    EXPECT_EQ(a.provider, u"webdav"_s);
    EXPECT_EQ(a.webdavUrl, u"https://dav.example/"_s);
    EXPECT_EQ(a.webdavUser, u"ann"_s);
    EXPECT_EQ(a.webdavPassword, u"pw"_s);
    EXPECT_FALSE(a.dropboxToken.has_value()); // typed for another kind: not sent
    EXPECT_FALSE(a.folder.has_value());
    // The blank at the end belongs to the password. Dropping it would send a different one.
    EXPECT_EQ(a.masterPassword, u"correct horse "_s); // untrimmed
    EXPECT_EQ(a.targetVaultId, u"v1"_s);
    // An id passed to request wins over the one held from the code: without an argument the target
    // is v1, with one it is c3d4.
    EXPECT_EQ(form.request(u"c3d4"_s).targetVaultId, u"c3d4"_s);

    // An unsupported kind keeps the destination and its values, takes its vault id.
    BootstrapPayload lanSetup{u"lan"_s};
    EXPECT_EQ(form.apply(lanSetup), BootstrapForm::ScanOutcome::unsupportedKind);
    EXPECT_EQ(form.destination, SyncDestination::webdav);
    EXPECT_EQ(form.webdavUser, u"ann"_s);
    // This code has no vault id, so taking its id means clearing v1. Keeping v1 would aim the next
    // request at the vault of an earlier code.
    EXPECT_FALSE(form.targetVaultId.has_value());

    // A Dropbox code carries its folder; a hand-typed token alone carries none.
    BootstrapForm typed;
    typed.destination = SyncDestination::dropbox;
    typed.setDropboxToken(u"tok"_s);
    // Absent, not an empty string: there is no folder to name until a code brings one.
    EXPECT_FALSE(typed.request().folder.has_value());
    BootstrapPayload dropbox{u"dropbox"_s, u"/Apps/Pelmora"_s, std::nullopt, std::nullopt,
                             std::nullopt, u"tok2"_s};
    // The destination was Dropbox already, so this shows that a scan replaces a typed value: tok
    // becomes tok2.
    typed.apply(dropbox);
    EXPECT_EQ(typed.request().folder, u"/Apps/Pelmora"_s);
    EXPECT_EQ(typed.request().dropboxToken, u"tok2"_s);

    // A LAN code leaves the vault id from an earlier set-up code alone.
    BootstrapForm lan;
    // Set directly, as an earlier set-up code would have left it. The LAN payload has no vault id
    // to offer, so v9 must survive, unlike after the unsupported set-up code above, which cleared
    // the id.
    lan.targetVaultId = u"v9"_s;
    lan.apply(LanPairingPayload{u"10.0.0.2"_s, 5000, u"c"_s, u"k"_s});
    const BootstrapFromSyncArgs l = lan.request();
    EXPECT_EQ(l.provider, u"lan"_s);
    EXPECT_EQ(l.lanHost, u"10.0.0.2"_s);
    EXPECT_EQ(l.lanPort, 5000);
    EXPECT_EQ(l.targetVaultId, u"v9"_s);
}

// An S3 or OneDrive code has no tab of its own to fill: the form holds what
// it carried and sends exactly that; one that lacks a part cannot be sent.
TEST(BootstrapForm, AnS3OrOneDriveCodeIsSentAsItCame)
{
    // S3 has no members of its own in the payload. The bucket travels as the folder, the endpoint
    // with its region as the WebDAV address, the key id as the user and the secret as the
    // password, and the request uses the same slots.
    const QString code =
        uR"({"t":"pelmora-bootstrap","v":1,"k":"s3","f":"vault-bucket","u":"https://minio.example/?region=eu-west-1","n":"AKID","w":"s3cret","i":"v7"})"_s;
    const std::optional<BootstrapPayload> s3 = BootstrapPayload::tryDecode(code);
    ASSERT_TRUE(s3);

    BootstrapForm form;
    form.setMasterPassword(u"pw"_s);
    // Gives the user slot a rival value: the request must carry AKID from the code and not this
    // text.
    form.setWebdavUser(u"typed for WebDAV"_s);
    EXPECT_EQ(form.apply(*s3), BootstrapForm::ScanOutcome::filled);
    EXPECT_EQ(form.destination, SyncDestination::s3);
    EXPECT_TRUE(form.canSubmit());
    const BootstrapFromSyncArgs a = form.request();
    EXPECT_EQ(a.provider, u"s3"_s);
    EXPECT_EQ(a.folder, u"vault-bucket"_s);
    EXPECT_EQ(a.webdavUrl, u"https://minio.example/?region=eu-west-1"_s);
    EXPECT_EQ(a.webdavUser, u"AKID"_s);
    EXPECT_EQ(a.webdavPassword, u"s3cret"_s);
    EXPECT_EQ(a.targetVaultId, u"v7"_s);
    EXPECT_FALSE(a.dropboxToken);

    // The whole sign-in grant travels as one string in the token slot, and the request must return
    // it unchanged.
    const QString grant = uR"({"accessToken":"at","expiresAt":9,"refreshToken":"rt"})"_s;
    BootstrapForm drive;
    drive.setMasterPassword(u"pw"_s);
    // OneDrive shares the request's token slot with Dropbox, so a token typed for Dropbox must not
    // end up there in place of the grant.
    drive.setDropboxToken(u"typed for Dropbox"_s);
    EXPECT_EQ(drive.apply(BootstrapPayload{u"onedrive"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt, grant}),
              BootstrapForm::ScanOutcome::filled);
    EXPECT_EQ(drive.destination, SyncDestination::oneDrive);
    EXPECT_TRUE(drive.canSubmit());
    EXPECT_EQ(drive.request().provider, u"onedrive"_s);
    EXPECT_EQ(drive.request().dropboxToken, grant);

    // A part missing from the code: nothing to send.
    struct Lack {
        const char* name;
        // A pointer to member, so that one loop can clear a different field in each row.
        std::optional<QString> BootstrapPayload::*field;
        QString kind;
    };
    const Lack lacks[] = {{"bucket", &BootstrapPayload::folder, u"s3"_s},
                          {"address", &BootstrapPayload::webdavUrl, u"s3"_s},
                          {"key id", &BootstrapPayload::webdavUser, u"s3"_s},
                          {"secret", &BootstrapPayload::webdavPassword, u"s3"_s},
                          {"sign-in", &BootstrapPayload::dropboxToken, u"onedrive"_s}};
    for (const Lack& l : lacks) {
        SCOPED_TRACE(l.name);
        // Each round starts from the complete S3 code and adds the grant, so exactly one needed
        // part is missing once the field is cleared. In the sign-in row the S3 values remain, and
        // they must not make up for the lost grant.
        BootstrapPayload lacking = *s3;
        lacking.kind = l.kind;
        lacking.dropboxToken = grant;
        lacking.*l.field = std::nullopt;
        BootstrapForm f;
        f.setMasterPassword(u"pw"_s);
        f.apply(lacking);
        // The master password is set and the form is not busy, so the refusal can come only from
        // the missing part.
        EXPECT_FALSE(f.carriesEnough());
        EXPECT_FALSE(f.canSubmit());
    }
}

// Words go through coreFailureFromWords first, then multipleVaultsOf reads the ids from the
// resulting failure.
TEST(BootstrapForm, TheSeveralVaultsListKeepsOnlyIdsOfTheIdAlphabet)
{
    struct Case {
        const char* failure;
        // Two kinds of nothing: nullopt means the failure is not about several vaults, while an
        // empty list means it is, but no usable id was found.
        std::optional<QStringList> ids;
    };
    // The list runs up to the first character that is neither a comma nor part of an id, so
    // "ab/../x" yields just ab. With a space straight after the colon there is no list at all,
    // hence nullopt, whereas ",," is a list without ids. The prefix must match in case.
    const Case cases[] = {
        {"MULTIPLE_VAULTS:a1b2,c3d4", QStringList{"a1b2", "c3d4"}},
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
        EXPECT_EQ(multipleVaultsOf(coreFailureFromWords(CoreErrorKind::invalidInput, c.failure)), c.ids);
    }
    // An over-long id cannot be a vault the core named.
    EXPECT_EQ(multipleVaultsOf(coreFailureFromWords(CoreErrorKind::invalidInput,
                                                    "MULTIPLE_VAULTS:ok," + std::string(65, 'a'))),
              QStringList{u"ok"_s});
    // Only the core's reason names vaults, not words that look like it.
    CoreFailure other = coreFailureFromWords(CoreErrorKind::invalidInput, "invalid vault id");
    // The arguments now look like a vault list, so a check on them alone would wrongly return a1.
    other.args = QStringList{u"a1"_s};
    EXPECT_EQ(multipleVaultsOf(other), std::nullopt);
}

} // namespace
} // namespace pelmora::ui
