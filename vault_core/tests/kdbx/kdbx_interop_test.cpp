// Databases written by another KeePass implementation (pykeepass, from
// Debian), imported through the operation on a real core: what the tool
// wrote is what the vault holds.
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

wire::Bytes fileBytes(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class KdbxInteropTest : public CoreFixture {
protected:
    void SetUp() override
    {
        const std::string command = "/usr/bin/python3 " PELMORA_TEST_SOURCE_DIR
                                    "/vault_core/tests/kdbx/pykeepass_fixtures.py '" +
                                    files.path().string() + "'";
        const int status = std::system(command.c_str());
        if (WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127))
            GTEST_SKIP() << "python3-pykeepass is not installed";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fixture script failed";
        createVault();
    }

    wire::Bytes database(const char* name) { return fileBytes(files.path() / name); }

    TempDir files;
};

TEST_F(KdbxInteropTest, EveryCredentialFormImportsWhatTheToolWrote)
{
    const wire::OptBytes keyFile(fileBytes(files.path() / "key.bin"));
    const struct {
        const char* file;
        std::string password;
        wire::OptBytes keyFile;
    } cases[] = {
        {"password.kdbx", "secret", std::nullopt},
        {"both.kdbx", "secret", keyFile},
        // The page sends the empty text when nothing was typed.
        {"key_only.kdbx", "", keyFile},
        {"empty_password.kdbx", "", std::nullopt},
    };
    // Each open runs the tool's own key derivation (Argon2d, 64 MiB): one
    // wrong password is enough.
    EXPECT_EQ(failure<ops::ImportKdbxDatabase>(database("both.kdbx"), std::string("secret"), wire::OptBytes{}),
              FfiError::invalidCredentials());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto before = call<ops::ListItems>(wire::ItemFilter{});
        const auto result = call<ops::ImportKdbxDatabase>(database(c.file), c.password, c.keyFile);
        EXPECT_EQ(result.imported, 1u);
        EXPECT_EQ(result.skipped, 1u) << "the recycle bin stays behind";
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_NE(result.warnings[0].find("Old bank"), std::string::npos);

        const auto after = call<ops::ListItems>(wire::ItemFilter{});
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
        EXPECT_EQ(login.totp, "otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&issuer=GitHub");
        ASSERT_EQ(detail.customFields.size(), 1u);
        EXPECT_EQ(detail.customFields[0].label, "Account no");
        EXPECT_EQ(detail.customFields[0].value, "12-34");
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
}

} // namespace
