// The catalogue of the core's reasons: every wording well formed, and every
// reason found again, with its arguments, from the text it makes.
#include "bridge_wire/reasons/reasons.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

using namespace pelmora::wire;

namespace {

bool isName(std::string_view name)
{
    if (name.empty() || !std::islower(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Arguments a reason carries: words, numbers, a path with spaces, a
// system's message with punctuation, text in other scripts.
const std::vector<std::vector<std::string>> kArgumentSets = {
    {"alpha", "beta", "gamma", "delta"},
    {"42", "7", "1024", "3"},
    {"/tmp/vaults/x", "No such file or directory (2)", "ümlaut 名", "a-b_c"},
};

} // namespace

TEST(ReasonCatalogue, EveryWordingIsWellFormedAndDistinct)
{
    std::set<std::string_view> wordings;
    std::set<std::string_view> names;
    for (const ReasonId id : allReasons()) {
        const std::string_view wording = reasonWording(id);
        SCOPED_TRACE(std::string(reasonName(id)));
        EXPECT_TRUE(isName(reasonName(id)));
        EXPECT_TRUE(names.insert(reasonName(id)).second);
        EXPECT_FALSE(wording.empty());
        EXPECT_TRUE(wordings.insert(wording).second) << "two reasons share the wording " << wording;
        // Braces only as {name}; slots apart from each other, each name once.
        int depth = 0;
        for (std::size_t i = 0; i < wording.size(); ++i) {
            if (wording[i] == '{') {
                EXPECT_EQ(depth, 0);
                EXPECT_FALSE(i > 0 && wording[i - 1] == '}') << "two slots side by side cannot be told apart";
                ++depth;
            } else if (wording[i] == '}') {
                EXPECT_EQ(depth, 1);
                --depth;
            }
        }
        EXPECT_EQ(depth, 0);
        const std::vector<std::string_view> args = reasonArgumentNames(id);
        std::set<std::string_view> distinct;
        for (std::string_view name : args) {
            EXPECT_TRUE(isName(name)) << name;
            EXPECT_TRUE(distinct.insert(name).second) << name;
        }
    }
    EXPECT_EQ(allReasons().size() + 1, kReasonCount);
    EXPECT_EQ(reasonName(ReasonId::none), "none");
    EXPECT_EQ(reasonName(static_cast<ReasonId>(60000)), "none");
}

TEST(ReasonCatalogue, EveryReasonIsFoundAgainFromItsTextWithItsArguments)
{
    for (const ReasonId id : allReasons()) {
        for (const auto& sample : kArgumentSets) {
            Reason reason{id, {}};
            for (std::size_t i = 0; i < reasonArgumentNames(id).size(); ++i)
                reason.args.push_back(sample[i]);
            const std::string text = reason.text();
            SCOPED_TRACE(text);
            const std::optional<Reason> found = identifyReason(text);
            ASSERT_TRUE(found.has_value()) << reasonName(id);
            EXPECT_EQ(reasonName(found->id), reasonName(id));
            EXPECT_EQ(found->args, reason.args);
        }
    }
}

TEST(ReasonCatalogue, AReasonCarryingAnothersWordsIsFoundAsTheOuterOne)
{
    // Each text reads as a shorter wording too, whose first slot takes in the
    // outer reason's own words.
    const Reason cases[] = {
        reason<R::vaultFailure>("v1", "item 3 is damaged"),
        reason<R::databaseFailure>("open", "vault.db", "database disk image is malformed"),
        reason<R::vaultUnreadable>("v1", "the manifest of vault v1 does not match its record"),
        reason<R::fileNotOpened>("/data/a.db", "the file of vault v1 is missing"),
        // A short wording starting as the text does is no outer one.
        reason<R::sealedIntegrity>("item record"),
    };
    for (const Reason& outer : cases) {
        SCOPED_TRACE(outer.text());
        const std::optional<Reason> found = identifyReason(outer.text());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(reasonName(found->id), reasonName(outer.id));
        EXPECT_EQ(found->args, outer.args);
    }
}

TEST(ReasonCatalogue, ThrowingByIdFillsTheWordingInOrder)
{
    const Reason plain = reason<R::vaultNameEmpty>();
    EXPECT_EQ(plain.text(), "the vault name is empty");
    EXPECT_TRUE(plain.args.empty());

    const Reason numbers = reason<R::passwordTooLong>(128);
    EXPECT_EQ(numbers.args, std::vector<std::string>{"128"});
    EXPECT_EQ(numbers.text(), "the password length must be at most 128");
}

TEST(ReasonCatalogue, TextsOfNoWordingAreNotGivenAnId)
{
    for (const std::string_view text :
         {"", "the vault name is empty ", "The vault name is empty", "the vault name is", "something else entirely",
          "the password length must be at most ", "{length}"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(identifyReason(text).has_value());
    }
}

TEST(ReasonCatalogue, HostileTextsEndTheSearch)
{
    // Runs of the separators wordings put between their slots, which a
    // search trying every split would take exponential time over.
    std::string text = "cannot remove ";
    for (int i = 0; i < 150; ++i)
        text += "a in b: c (d) at ";
    const std::optional<Reason> split = identifyReason(text);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->id, R::fileNotRemoved);
    EXPECT_EQ(split->args.front(), "a in b");
    // A long argument in a real reason is still found, up to a bound.
    const std::string detail(3000, 'x');
    const std::optional<Reason> found = identifyReason("malformed request: " + detail);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, R::malformedRequest);
    EXPECT_FALSE(identifyReason("malformed request: " + std::string(5000, 'x')).has_value());
}
