// The share envelope's text form without a vault: a sealed payload opens
// with its key and each kind of damage is refused with its own error.
#include "vault_core/core_error.h"
#include "vault_core/transfer/share_envelope.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

namespace {

using EnvelopeKind = pelmora::core::CoreError::Kind;

// The expiry of 2'000 is the boundary both tests lean on: the envelope opens at 1'999 and is
// refused at 2'000.
pelmora::core::SharedItem envelopeItem()
{
    pelmora::core::SharedItem item;
    item.createdAt = 1'000;
    item.expiresAt = 2'000;
    item.kind = "login";
    item.title = "Shared";
    item.subtitle = "alice";
    item.tags = {"work"};
    // The explicit length counts two control bytes and six letters, so the content shows that
    // bytes below the printable range survive sealing.
    item.content = pelmora::core::SecretBytes(std::string("\x01\x02secret", 8));
    return item;
}

// Works on its own copy and always changes the character: 'A' becomes 'B', anything else becomes
// 'A'. Both are base64 letters, so the text still decodes and the damage shows only behind the
// decoding. The position must lie inside the text.
std::string flipped(std::string text, std::size_t at)
{
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
}

TEST(ShareEnvelopeText, OpensWhatWasSealedWithTheKeyAsTyped)
{
    const auto sealed = pelmora::core::sealSharePayload(pelmora::core::encodeSharedItem(envelopeItem()));
    std::string typed = sealed.shareKey;
    // A key typed in lower case has to open too. The cast to unsigned char matters because tolower
    // is undefined for negative values.
    for (char& ch : typed)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto item = pelmora::core::openSharePayload("  " + sealed.envelope + "\n", " " + typed + " ", 1'999);
    EXPECT_EQ(item.title, "Shared");
    EXPECT_EQ(item.kind, "login");
    EXPECT_EQ(item.subtitle, "alice");
    EXPECT_EQ(item.tags, std::vector<std::string>{"work"});
    EXPECT_EQ(item.content.str(), std::string("\x01\x02secret", 8));
    EXPECT_EQ(item.expiresAt, 2'000);
}

TEST(ShareEnvelopeText, EachDamageHasItsError)
{
    const auto sealed = pelmora::core::sealSharePayload(pelmora::core::encodeSharedItem(envelopeItem()));
    // Sealed from the same item, so its key is well formed and differs only in belonging to
    // another envelope.
    const auto other = pelmora::core::sealSharePayload(pelmora::core::encodeSharedItem(envelopeItem()));
    const std::string body = sealed.envelope.substr(std::string("QZSHARE1:").size());
    struct Case {
        const char* name;
        std::string envelope;
        std::string key;
        std::int64_t now;
        EnvelopeKind kind;
    };
    // A time of 0 keeps expiry out of the other cases. The expired case uses exactly expiresAt, so
    // that instant already counts as too late.
    const Case cases[] = {
        {"wrong key", sealed.envelope, other.shareKey, 0, EnvelopeKind::InvalidCredentials},
        {"flipped ciphertext byte", flipped(sealed.envelope, sealed.envelope.size() - 10), sealed.shareKey, 0,
         EnvelopeKind::Corrupted},
        {"missing prefix", body, sealed.shareKey, 0, EnvelopeKind::Corrupted},
        {"not base64", "QZSHARE1:@@@@", sealed.shareKey, 0, EnvelopeKind::Corrupted},
        {"truncated", sealed.envelope.substr(0, 40), sealed.shareKey, 0, EnvelopeKind::Corrupted},
        {"expired", sealed.envelope, sealed.shareKey, 2'000, EnvelopeKind::InvalidInput},
        {"key without prefix", sealed.envelope, sealed.shareKey.substr(5), 0, EnvelopeKind::InvalidInput},
        {"key cut short", sealed.envelope, sealed.shareKey.substr(0, sealed.shareKey.size() - 6), 0,
         EnvelopeKind::InvalidInput},
        {"empty key", sealed.envelope, "", 0, EnvelopeKind::InvalidInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pelmora::core::openSharePayload(c.envelope, c.key, c.now);
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const pelmora::core::CoreError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}

} // namespace
