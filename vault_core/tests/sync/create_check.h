// Create-if-absent at a destination a device configured, opened the way its
// core opens it: only the first create of a path makes it.
#pragma once

#include "vault_core/assembly/vault_core.h"
#include "vault_core/sync/destination.h"
#include "vault_core/sync/sync_config.h"
#include "vault_core/sync/sync_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace pelmora::core::testing {

// Turns the config record held by a session into an open destination, then checks create, get and
// remove on such a destination. The session must already hold that record, and a missing account
// id is read as an empty string.
inline std::unique_ptr<sync::Destination> configuredDestination(VaultCore& core,
                                                                const sync::DestinationFactory& open = sync::openDestination)
{
    Session& session = core.session();
    const sync::Config config = sync::decodeConfig(*session.extension(sync::kConfigRecord));
    const std::string account = session.accountId().value_or("");
    std::optional<SecretBytes> secret;
    // Without a sealed secret the account key is not asked for, and open receives an empty
    // optional.
    if (!config.sealedSecret.empty())
        session.withAccountKey(
            [&](const SecureKey& key) { secret = sync::openSecret(key, account, config.provider, config.sealedSecret); });
    return open(config, secret);
}

inline void expectOnlyTheFirstCreateWins(sync::Destination& dest)
{
    const std::string path = "pelmora-shared/sv_create/members/1.members";
    const auto first = dest.create(path, "mine");
    // ASSERT_TRUE returns from this helper only, so the calling test carries on after a failure
    // here.
    ASSERT_TRUE(first) << "made in folders that did not exist";
    EXPECT_FALSE(dest.create(path, "theirs")) << "an existing object is never replaced";
    const auto stored = dest.get(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, "mine");
    // The folder exists by now, so this shows that only a taken path blocks a create, not a used
    // folder.
    EXPECT_TRUE(dest.create("pelmora-shared/sv_create/members/2.members", "next"));
    dest.remove(path);
    EXPECT_TRUE(dest.create(path, "again")) << "a removed object can be made again";
}

} // namespace pelmora::core::testing
