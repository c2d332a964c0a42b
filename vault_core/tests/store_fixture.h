// What the storage tests share: a vault file with its key installed, a
// sample record, and looks at the file behind the store's back.
#pragma once

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/content_codec.h"
#include "vault_core/storage/files.h"
#include "vault_core/storage/sqlite.h"
#include "vault_core/storage/vault_db.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/tests/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace pelmora::core::testing {

inline mode_t modeOf(const std::filesystem::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

inline ItemMeta meta(std::string title)
{
    ItemMeta m;
    m.kind = "login";
    m.title = std::move(title);
    m.tags = {"work", "ai-readable"};
    m.host = "example.com";
    m.security = {true, false, true, false};
    m.searchText = "alice example.com";
    return m;
}

// A vault file with its key installed, as the session opens it.
class VaultDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.path() / "vaults" / "v1.db";
        VaultDb::create(path, "v1", vaultKey, aead::wrapKey(kek, vaultKey, "ad"), 1000);
        reopen();
    }

    void reopen()
    {
        db.reset();
        db = std::make_unique<VaultDb>(path, "v1");
        db->setKey(aead::unwrapKey(kek, db->wrappedKey(), "ad"));
        db->checkIntegrity();
    }

    // Runs a statement on the file behind the store's back, as damage would.
    void tamper(const char* sql)
    {
        sql::Database raw(path, false);
        raw.exec(sql);
    }

    TempDir dir;
    SecureKey kek = SecureKey::random();
    SecureKey vaultKey = SecureKey::random();
    std::filesystem::path path;
    std::unique_ptr<VaultDb> db;
};

// The stored size of an item's sealed record.
inline std::int64_t storedMetaBytes(const std::filesystem::path& path, const std::string& id)
{
    sql::Database raw(path, false);
    auto s = raw.prepare("SELECT length(meta) FROM items WHERE id = ?");
    s.bind(1, std::string_view(id));
    return s.step() ? s.int64(0) : -1;
}

} // namespace pelmora::core::testing
