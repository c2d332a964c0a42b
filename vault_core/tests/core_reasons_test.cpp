// The core's failures keep their reason id across the bridge: the core throws
// only by id, and the text each failure carries is found again as that id.
#include "vault_core/core_error.h"
#include "vault_core/tests/ops_support.h"
#include "vault_core/tools/tool_error.h"

#include "bridge_wire/reasons/reasons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace pelmora;
using namespace pelmora::core;
using namespace pelmora::core::testing;

namespace {

// Words reach an error of the core only through the catalogue.
static_assert(!std::is_constructible_v<CoreError, CoreError::Kind, std::string>);
static_assert(!std::is_constructible_v<CoreError, CoreError::Kind, const char*>);
static_assert(!std::is_constructible_v<tools::ToolError, tools::ToolErrorKind, std::string>);
static_assert(!std::is_constructible_v<tools::ToolError, tools::ToolErrorKind, const char*>);
template<class S>
concept anyFactoryTakesWords = requires(S s) { CoreError::invalidInput(s); } || requires(S s) { CoreError::corrupted(s); }
    || requires(S s) { CoreError::io(s); } || requires(S s) { CoreError::internal(s); }
    || requires(S s) { CoreError::notFound(s); } || requires(S s) { CoreError::alreadyExists(s); };
static_assert(!anyFactoryTakesWords<std::string>);
static_assert(!anyFactoryTakesWords<const char*>);

std::string fieldOf(const wire::FfiError& e)
{
    return e.visit([](const auto& v) -> std::string {
        if constexpr (requires { v.field0; }) {
            if constexpr (std::is_same_v<decltype(v.field0), std::string>)
                return v.field0;
        }
        return {};
    });
}

using CoreReasons = CoreFixture;

} // namespace

TEST_F(CoreReasons, AFailureOverTheBridgeIsFoundAgainAsTheReasonThrown)
{
    // The account's first vault without a password, then a named vault
    // without a name and an item of an id that cannot be one.
    wire::FfiError empty = failure<wire::ops::CreateVault>(std::string(), wire::Reserved{});
    ASSERT_EQ(empty.kind(), wire::FfiError::Kind::invalidInput);
    std::optional<wire::Reason> found = wire::identifyReason(fieldOf(empty));
    ASSERT_TRUE(found.has_value()) << empty.toString();
    EXPECT_EQ(found->id, R::masterPasswordEmpty);
    // The words on the wire are what they always were.
    EXPECT_EQ(empty.toString(), "FfiError.invalidInput(field0: the master password is empty)");

    createVault();
    const wire::FfiError unnamed = failure<wire::ops::CreateNamedVault>(std::string("work"), std::string("  "),
                                                                        std::string());
    found = wire::identifyReason(fieldOf(unnamed));
    ASSERT_TRUE(found.has_value()) << unnamed.toString();
    EXPECT_EQ(found->id, R::vaultNameEmpty);

    const wire::FfiError badId = failure<wire::ops::GetItem>(std::string("../../etc"), wire::OptString{});
    found = wire::identifyReason(fieldOf(badId));
    ASSERT_TRUE(found.has_value()) << badId.toString();
    EXPECT_EQ(found->id, R::invalidItemId);
}

TEST(CoreReasonsSource, NoFailureOrNoteOfTheCoreCarriesWordsOutsideTheCatalogue)
{
    // Exceptions of the standard library carry words the client cannot
    // name; the core's one way around the catalogue is its last resort for
    // a library's own failure.
    const std::regex worded(R"(throw\s+std::\w+\s*\(\s*")");
    const std::regex unexpected(R"(CoreError::unexpected\s*\()");
    // A run's notes and an import's warnings reach the screens as words too.
    const std::regex noted(R"((warnings|messages)\s*\.\s*(push_back|emplace_back)\s*\(\s*")");
    const std::filesystem::path root = std::filesystem::path(PELMORA_TEST_SOURCE_DIR) / "vault_core";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h"))
            continue;
        const std::string relative = std::filesystem::relative(p, root).string();
        if (relative.find("tests/") != std::string::npos || relative == "core_error.h")
            continue;
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        ++files;
        EXPECT_FALSE(std::regex_search(source, worded)) << relative << " throws words outside the catalogue";
        EXPECT_FALSE(std::regex_search(source, noted)) << relative << " notes words outside the catalogue";
        if (relative != "runtime/core_runtime.cpp") {
            EXPECT_FALSE(std::regex_search(source, unexpected)) << relative << " throws a reason without an id";
        }
    }
    EXPECT_GT(files, 50);
}
