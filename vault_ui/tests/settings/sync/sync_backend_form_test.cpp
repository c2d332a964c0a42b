// The backend form's rules without the page: which typed fields make which
// configuration, which are trimmed, and why a form is refused.
#include "vault_ui/settings/sync/sync_backend.h"
#include "vault_ui/settings/sync/sync_backend_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using Result = std::variant<SyncFormConfig, SyncFormError>;

// Turns a result into text for the failure message at the end of the case loop. Two configurations
// of the same type print alike, since only the alternative's position is shown and none of its
// field values, so the case name is what tells a reader where to look.
std::string describe(const Result& r)
{
    if (const auto* e = std::get_if<SyncFormError>(&r))
        return "refused " + std::to_string(static_cast<int>(*e));
    // `Result` nests one variant in another: the outer one was settled by the check above, and
    // this index says which backend's configuration the inner one holds, counted from zero.
    return "config #" + std::to_string(std::get<SyncFormConfig>(r).index());
}

// Table-driven: each row fills an otherwise default form, parses it for one backend and compares
// the whole outcome, so a row pins both the chosen configuration type and its field values.
TEST(SyncBackendForm, EachBackendMakesItsConfigurationOrNamesWhatIsMissing)
{
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    const auto lan = [s](const char* port) {
        // The returned closure runs later, from the loop, after this factory call has ended. It
        // therefore holds its own copies of `s` and `port`; a reference to the parameter would
        // dangle by then.
        return [s, port](SyncFormInput& in) {
            in.lanHost = s(" 192.168.1.10 ");
            // The port stays text here, so the range check is the parser's work: 1 and 65535 pass,
            // while 0, 65536 and -5 are refused. The row with 4294967297 is 2^32 + 1, which cut to
            // 32 bits would become the acceptable port 1, so it guards against wrapping.
            in.lanPort = s(port);
            // The leading zeros matter: the expected value is the text "000111", which a trip
            // through a number would shorten to 111.
            in.lanPairingCode = s(" 000111 ");
            in.lanCertificateId = s(" cert-1 ");
        };
    };
    const auto s3 = [s](const char* region, const char* secret, const char* endpoint) {
        return [=](SyncFormInput& in) {
            in.s3Bucket = s(" bucket ");
            in.s3Region = s(region);
            in.s3AccessKey = s(" AK ");
            // The secret key is kept as typed, unlike the padded fields around it: " s " is
            // expected back as " s ", while " AK " becomes "AK".
            in.s3SecretKey = s(secret);
            in.s3Endpoint = s(endpoint);
        };
    };
    // `fill` is a `std::function` because the rows mix lambdas of different types, and `expected`
    // takes either a configuration or an error directly.
    struct Case {
        const char* name;
        SyncBackend backend;
        std::function<void(SyncFormInput&)> fill;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"blank folder", SyncBackend::localFolder, [s](SyncFormInput& in) { in.folder = s("  "); }, SyncFormError::folderMissing},
        {"folder trimmed", SyncBackend::localFolder, [s](SyncFormInput& in) { in.folder = s(" /data/sync "); },
         LocalFolderSync{s("/data/sync")}},
        // Another backend's fields do not stand in for this one's.
        {"webdav fields under local folder", SyncBackend::localFolder,
         [s](SyncFormInput& in) {
             in.webdavUrl = s("https://dav.example");
             in.webdavUser = s("mei");
         },
         SyncFormError::folderMissing},
        {"webdav without user", SyncBackend::webdav, [s](SyncFormInput& in) { in.webdavUrl = s("https://dav.example"); },
         SyncFormError::webdavIncomplete},
        {"webdav blank url", SyncBackend::webdav,
         [s](SyncFormInput& in) {
             // Spaces alone count as missing, so this is refused although the user is filled in.
             in.webdavUrl = s("   ");
             in.webdavUser = s("mei");
         },
         SyncFormError::webdavIncomplete},
        // The password is a secret: sent as typed, spaces and all, or empty.
        {"webdav password untrimmed", SyncBackend::webdav,
         [s](SyncFormInput& in) {
             in.webdavUrl = s(" https://dav.example ");
             in.webdavUser = s(" mei ");
             in.webdavPassword = s(" pass ");
         },
         WebDavSync{s("https://dav.example"), s("mei"), s(" pass ")}},
        {"webdav no password", SyncBackend::webdav,
         [s](SyncFormInput& in) {
             // The password is left at its default. Qt treats a null and an empty `QString` as
             // equal, so this row does not tell the two apart.
             in.webdavUrl = s("https://dav.example");
             in.webdavUser = s("mei");
         },
         WebDavSync{s("https://dav.example"), s("mei"), QString()}},
        {"icloud not found", SyncBackend::icloud, [](SyncFormInput&) {}, SyncFormError::icloudUnavailable},
        {"icloud empty path", SyncBackend::icloud, [](SyncFormInput& in) { in.icloudPath = QString(); },
         SyncFormError::icloudUnavailable},
        {"icloud found", SyncBackend::icloud, [s](SyncFormInput& in) { in.icloudPath = s("/icloud/Pelmora"); },
         IcloudSync{s("/icloud/Pelmora")}},
        {"lan port trimmed", SyncBackend::lan, lan(" 54321 "), LanSync{s("192.168.1.10"), 54321, s("cert-1"), s("000111")}},
        {"lan lowest port", SyncBackend::lan, lan("1"), LanSync{s("192.168.1.10"), 1, s("cert-1"), s("000111")}},
        {"lan highest port", SyncBackend::lan, lan("65535"), LanSync{s("192.168.1.10"), 65535, s("cert-1"), s("000111")}},
        {"lan port 0", SyncBackend::lan, lan("0"), SyncFormError::lanIncomplete},
        {"lan port 65536", SyncBackend::lan, lan("65536"), SyncFormError::lanIncomplete},
        {"lan negative port", SyncBackend::lan, lan("-5"), SyncFormError::lanIncomplete},
        {"lan port not a number", SyncBackend::lan, lan("54321x"), SyncFormError::lanIncomplete},
        {"lan port past 32 bits", SyncBackend::lan, lan("4294967297"), SyncFormError::lanIncomplete},
        {"lan blank port", SyncBackend::lan, lan(""), SyncFormError::lanIncomplete},
        {"lan without certificate", SyncBackend::lan,
         [lan](SyncFormInput& in) {
             // Starts from a form that would pass and then spoils one field, so the refusal can
             // only come from that field. The order matters: filling afterwards would restore it.
             lan("54321")(in);
             in.lanCertificateId = u"  "_s;
         },
         SyncFormError::lanIncomplete},
        {"lan without code", SyncBackend::lan,
         [lan](SyncFormInput& in) {
             lan("54321")(in);
             in.lanPairingCode.clear();
         },
         SyncFormError::lanIncomplete},
        {"dropbox not signed in", SyncBackend::dropbox, [](SyncFormInput&) {}, SyncFormError::dropboxNotConnected},
        {"dropbox empty token", SyncBackend::dropbox, [](SyncFormInput& in) { in.dropboxToken = QString(); },
         SyncFormError::dropboxNotConnected},
        // OneDrive's sign-in does not count for Dropbox.
        {"dropbox with onedrive token", SyncBackend::dropbox, [s](SyncFormInput& in) { in.oneDriveToken = s("od"); },
         SyncFormError::dropboxNotConnected},
        {"dropbox blank folder is the root", SyncBackend::dropbox,
         [s](SyncFormInput& in) {
             // The folder is optional: after trimming, "   " has nothing left and must come out as
             // `nullopt`, not as an empty string.
             in.dropboxToken = s("tok");
             in.dropboxFolder = s("   ");
         },
         DropboxSync{s("tok"), std::nullopt}},
        {"dropbox folder trimmed", SyncBackend::dropbox,
         [s](SyncFormInput& in) {
             in.dropboxToken = s("tok");
             in.dropboxFolder = s(" /Pelmora ");
         },
         DropboxSync{s("tok"), s("/Pelmora")}},
        {"onedrive not signed in", SyncBackend::oneDrive, [s](SyncFormInput& in) { in.dropboxToken = s("db"); },
         SyncFormError::oneDriveNotConnected},
        {"onedrive with extra", SyncBackend::oneDrive,
         [s](SyncFormInput& in) {
             // The extra value is carried along when present; the next row leaves it out and still
             // gets a configuration, so only the token is required.
             in.oneDriveToken = s("od");
             in.oneDriveExtra = s("refresh");
         },
         OneDriveSync{s("od"), s("refresh")}},
        {"onedrive without extra", SyncBackend::oneDrive, [s](SyncFormInput& in) { in.oneDriveToken = s("od"); },
         OneDriveSync{s("od"), std::nullopt}},
        {"s3 blank region", SyncBackend::s3, s3(" ", "secret", ""), SyncFormError::s3Incomplete},
        {"s3 without secret", SyncBackend::s3, s3("us-east-1", "", ""), SyncFormError::s3Incomplete},
        {"s3 without bucket", SyncBackend::s3,
         [s3](SyncFormInput& in) {
             // A complete form first, then the bucket is blanked, for the same reason as in the
             // LAN rows.
             s3("us-east-1", "secret", "")(in);
             in.s3Bucket = u" "_s;
         },
         SyncFormError::s3Incomplete},
        {"s3 blank endpoint is aws", SyncBackend::s3, s3(" us-east-1 ", " s ", "   "),
         S3Sync{s("bucket"), s("us-east-1"), s("AK"), s(" s "), std::nullopt}},
        {"s3 endpoint trimmed", SyncBackend::s3, s3("auto", "s", " https://r2.example "),
         S3Sync{s("bucket"), s("auto"), s("AK"), s("s"), s("https://r2.example")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form for each row, so no field set by an earlier case can satisfy a later one.
        SyncFormInput input;
        c.fill(input);
        const Result got = parseSyncForm(c.backend, input);
        EXPECT_TRUE(got == c.expected) << describe(got) << " instead of " << describe(c.expected);
    }
}

TEST(SyncBackendForm, StoredNamesConvertBothWaysAndNothingElseIsABackend)
{
    // The rows must follow the order of `kSyncBackends`, because the loop compares the two lists
    // position by position.
    const std::vector<std::pair<SyncBackend, const char*>> stored = {
        {SyncBackend::localFolder, "local_folder"}, {SyncBackend::webdav, "webdav"},     {SyncBackend::lan, "lan"},
        {SyncBackend::icloud, "icloud"},            {SyncBackend::dropbox, "dropbox"},   {SyncBackend::oneDrive, "onedrive"},
        {SyncBackend::s3, "s3"},
    };
    // Stops the test on a mismatch, since the loop indexes `kSyncBackends` with positions taken
    // from `stored`. It also makes a newly added backend fail here until it gets a row.
    ASSERT_EQ(stored.size(), kSyncBackends.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto& [backend, id] = stored[i];
        SCOPED_TRACE(id);
        EXPECT_EQ(kSyncBackends[i], backend);
        EXPECT_EQ(syncBackendId(backend), QString::fromLatin1(id));
        EXPECT_EQ(syncBackendFromId(QString::fromLatin1(id)), std::optional<SyncBackend>(backend));
    }
    // Near misses of real names: the lookup is exact, with no case folding and no trimming, so "s3
    // " is unknown here although the form trims most typed fields.
    for (const char* other : {"", "Dropbox", "one_drive", "local-folder", "s3 ", "webdav/"})
        EXPECT_EQ(syncBackendFromId(QString::fromLatin1(other)), std::nullopt) << other;
    EXPECT_TRUE(isCloudDrive(SyncBackend::dropbox));
    EXPECT_TRUE(isCloudDrive(SyncBackend::oneDrive));
    // WebDAV is reached over the network too, yet does not count as a cloud drive.
    EXPECT_FALSE(isCloudDrive(SyncBackend::webdav));
}

} // namespace
} // namespace pelmora::ui
