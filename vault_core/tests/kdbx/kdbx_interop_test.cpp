// Databases written by other KeePass implementations from Debian (pykeepass
// writes 4.x with Argon2d or Argon2id under AES-256, ChaCha20 or Twofish,
// keepassxc-cli 3.1 with AES-KDF and an XML key file), imported through the operation on a real core: what the tool wrote
// is what the vault holds. Each skips when its tool is not installed.
#include "vault_core/tests/ops_support.h"

#include "bridge_wire/wire_errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;
namespace ops = wire::ops;
using wire::FfiError;

namespace {

// Reads the file to its end without text translation. A file that cannot be opened gives empty
// bytes instead of an error, so a fixture the script did not write shows up as a failed import.
wire::Bytes fileBytes(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One database with the credentials that open it. The key file is not named here, because a tool
// uses the same one for its whole set; withKeyFile decides whether it is sent.
struct Import {
    const char* file;
    std::string password;
    bool withKeyFile;
};

// The two things in which the tools' databases differ: the key file's name and the one custom
// field. The other values are fixed in expectImported, so both scripts have to write the same
// entry.
struct Expected {
    const char* keyFile;
    wire::CustomFieldDto field;
};

class KdbxInteropTest : public CoreFixture {
protected:
    // Runs the fixture script into a temporary directory; false to skip.
    bool write(const std::string& script)
    {
        const std::string command = script + " '" + files.path().string() + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, so the exit code counts only after WIFEXITED. 127 is
        // the shell's code for a command it cannot find, and 77 is taken as the script's signal to
        // skip. Both return before a vault is created.
        if (WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127))
            return false;
        // Another exit code marks the test as failed but does not stop it: write still returns
        // true, and the import checks run on whatever files exist.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        createVault();
        return true;
    }

    wire::OptBytes keyFile(const Expected& e) { return fileBytes(files.path() / e.keyFile); }

    // Everything the tool wrote of the one live entry, and the recycle bin left behind.
    void expectImported(const Import& in, const Expected& e)
    {
        SCOPED_TRACE(in.file);
        // The files of one test go into the same vault and hold the same entry, so the title
        // cannot tell the new item from earlier ones. It is found below as the id missing from
        // this snapshot.
        const auto before = call<ops::ListItems>(wire::ItemFilter{});
        const auto result = call<ops::ImportKdbxDatabase>(fileBytes(files.path() / in.file), in.password,
                                                          in.withKeyFile ? keyFile(e) : wire::OptBytes{});
        EXPECT_EQ(result.imported, 1u);
        EXPECT_EQ(result.skipped, 1u);
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_NE(result.warnings[0].find("Old bank"), std::string::npos) << result.warnings[0];

        const auto after = call<ops::ListItems>(wire::ItemFilter{});
        // The ASSERT macros return from this function alone; the caller's loop goes on with the
        // next file.
        ASSERT_EQ(after.size(), before.size() + 1);
        const auto it = std::find_if(after.begin(), after.end(), [&](const wire::ItemSummary& s) {
            return std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.id == s.id; });
        });
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->title, "GitHub");
        EXPECT_EQ(it->tags, (std::vector<std::string>{"dev", "ops", "Work"}));
        const auto detail = call<ops::GetItem>(it->id, wire::OptString{});
        const auto& login = std::get<wire::ItemBodyDto::Login>(detail.body.variant());
        EXPECT_EQ(login.username, "alice");
        EXPECT_EQ(login.password, "hunter2 密码");
        ASSERT_EQ(login.urls.size(), 1u);
        EXPECT_EQ(login.urls[0].url, "https://github.com/login");
        EXPECT_EQ(login.notes, "line1\nline2");
        EXPECT_EQ(login.totp, "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
        EXPECT_EQ(detail.customFields, std::vector<wire::CustomFieldDto>{e.field});
        ASSERT_EQ(detail.attachments.size(), 1u);
        EXPECT_EQ(detail.attachments[0].fileName, "id.txt");
        const std::string scan = "id card scan";
        EXPECT_EQ(call<ops::ReadAttachment>(it->id, detail.attachments[0].id, wire::OptString{}),
                  wire::Bytes(scan.begin(), scan.end()));
        const auto history = call<ops::ListItemHistory>(it->id, wire::OptString{});
        ASSERT_EQ(history.size(), 1u);
        const auto old = call<ops::GetItemHistory>(it->id, history[0].version, wire::OptString{});
        EXPECT_EQ(std::get<wire::ItemBodyDto::Login>(old.body.variant()).password, "old password");
    }

    TempDir files;
};

const std::string kScripts = PELMORA_TEST_SOURCE_DIR "/vault_core/tests/kdbx/";

// One script run serves six imports into one vault. Since expectImported wants exactly one more
// item each time, importing an entry that is already there must add a copy, not update or drop it.
TEST_F(KdbxInteropTest, PykeepassDatabasesUnderEveryCredential)
{
    if (!write("/usr/bin/python3 " + kScripts + "pykeepass_fixtures.py"))
        GTEST_SKIP() << "python3-pykeepass is not installed";
    const Expected e{"key.bin", {"Account no", "12-34", "text", 0}};
    // A wrong password is refused before anything is imported.
    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(fileBytes(files.path() / "both.kdbx"), std::string("secret"),
                                               wire::OptBytes{}),
              FfiError::invalidCredentials());
    // The page sends the empty text when nothing was typed.
    for (const Import& in : {Import{"password.kdbx", "secret", false}, Import{"both.kdbx", "secret", true},
                             Import{"key_only.kdbx", "", true}, Import{"empty_password.kdbx", "", false},
                             Import{"chacha20_argon2id.kdbx", "secret", false}, Import{"twofish.kdbx", "secret", false}})
        expectImported(in, e);
}

TEST_F(KdbxInteropTest, KeepassxcDatabasesWithItsKeyFile)
{
    if (!write("sh " + kScripts + "keepassxc_fixtures.sh"))
        GTEST_SKIP() << "keepassxc-cli is not installed";
    const Expected e{"key.keyx", {"Recovery PIN", "4321", "concealed", 0}};
    // This database needs its key file as well, so the right password alone must be refused.
    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(fileBytes(files.path() / "both.kdbx"), std::string("secret"),
                                               wire::OptBytes{}),
              FfiError::invalidCredentials());
    for (const Import& in : {Import{"both.kdbx", "secret", true}, Import{"key_only.kdbx", "", true}})
        expectImported(in, e);
}

} // namespace
