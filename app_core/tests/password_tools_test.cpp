/*
 * Exercises the stub password generator and the check that judges TOTP secrets. Both return
 * coroutine tasks, so the tests pass them to passwordToolsRunTask, which waits and hands back the
 * value or lets the failure out as an exception. Character choice is checked against the
 * generator's own randomness, while two passphrase cases use a scripted source, so exact words and
 * the order of draws can be compared. CountingTotp stands in for the TOTP service and records
 * which secrets reach it.
 */
#include "app_core/services/generator/password_generator_service.h"

#include "app_core/services/common/core_failure.h"
#include "app_core/services/totp/totp_service.h"

#include "platform/testing/wait.h"

#include <QSet>

#include <deque>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
namespace {
template<typename T>
T passwordToolsRunTask(QCoro::Task<T> task)
{
    return pelmora::testing::waitFor(std::move(task));
}
} // namespace

namespace {

// Hands out scripted draws, then zeros.
StubPasswordGeneratorService::RandomBelow scripted(std::vector<quint32> draws, std::vector<quint32>* bounds = nullptr)
{
    // The shared pointer makes copies of the lambda consume one sequence, and lets a non-mutable
    // lambda pop from it.
    auto queue = std::make_shared<std::deque<quint32>>(draws.begin(), draws.end());
    return [queue, bounds](quint32 bound) -> quint32 {
        if (bounds)
            bounds->push_back(bound);
        if (queue->empty())
            return 0;
        const quint32 v = queue->front();
        queue->pop_front();
        // The remainder keeps a scripted value inside the requested range: 23 with a bound of 20
        // would give 3. The bound must not be zero.
        return v % bound;
    };
}

} // namespace

TEST(StubPasswordGeneratorTest, DrawsOnlyFromTheChosenClasses)
{
    struct Case {
        const char* name;
        PasswordGenOptions options;
        QString charset;
    };
    // The five flags are, in order, lower case, upper case, digits, symbols and skipping
    // look-alikes. Skipping drops 0 and 1 from the digits but only l from the lower case letters,
    // so o stays.
    const Case cases[] = {
        {"digits_without_ambiguous", {40, false, false, true, false, true, std::nullopt}, u"23456789"_s},
        {"lower_without_ambiguous", {40, true, false, false, false, true, std::nullopt},
         u"abcdefghijkmnopqrstuvwxyz"_s},
        {"upper_and_symbols", {40, false, true, false, true, false, std::nullopt},
         u"ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()-_=+[]{};:,.<>?"_s},
        {"custom_set_is_ignored", {40, false, false, true, false, false, u"xyz"_s},
         u"0123456789"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // String equality pins the order of the set as well as its members. The password below is
        // random, so it is checked for length and membership only.
        EXPECT_EQ(StubPasswordGeneratorService::charsetFor(c.options), c.charset);
        StubPasswordGeneratorService generator;
        const GeneratedPassword out = passwordToolsRunTask(generator.generate(c.options));
        EXPECT_EQ(out.password.size(), c.options.length);
        for (QChar ch : out.password)
            EXPECT_TRUE(c.charset.contains(ch)) << QString(ch).toStdString();
    }
}

TEST(StubPasswordGeneratorTest, EveryClassOffFails)
{
    StubPasswordGeneratorService generator;
    try {
        passwordToolsRunTask(generator.generate({20, false, false, false, false, false, std::nullopt}));
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "expected an error";
    } catch (const CoreFailureError& e) {
        ASSERT_TRUE(e.coreFailure().has_value());
        EXPECT_EQ(e.coreFailure()->kind, CoreErrorKind::invalidInput);
        EXPECT_EQ(e.coreFailure()->reason, wire::R::noCharacterClass);
    }
}

TEST(StubPasswordGeneratorTest, ScoresByLength)
{
    struct Case {
        int length;
        int generatedScore;
        int evaluated;
    };
    // The lengths sit on both sides of the steps at 8, 12 and 16. From 8 up a generated password
    // scores one more than evaluateScore gives for that length, so 12 yields 3 and 2; below 8 it
    // still scores 2 against 0.
    const Case cases[] = {{0, 2, 0}, {7, 2, 0}, {8, 2, 1}, {11, 2, 1}, {12, 3, 2}, {15, 3, 2}, {16, 4, 3}, {64, 4, 3}};
    StubPasswordGeneratorService generator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        PasswordGenOptions options;
        options.length = c.length;
        EXPECT_EQ(passwordToolsRunTask(generator.generate(options)).score, c.generatedScore);
        EXPECT_EQ(passwordToolsRunTask(generator.evaluateScore(QString(c.length, QChar(u'a')))), c.evaluated);
    }
    EXPECT_EQ(passwordToolsRunTask(generator.generate()).password.size(), 20) << "default options";
}

TEST(StubPasswordGeneratorTest, Passphrases)
{
    {
        StubPasswordGeneratorService generator;
        const GeneratedPassword empty = passwordToolsRunTask(generator.generatePassphrase({0, u"-"_s, true, true}));
        EXPECT_EQ(empty.password, QString());
        EXPECT_EQ(empty.score, 2);
    }
    {
        // words: vortex(19), amber(0), jade(9); number into word 1 ("amber"), digit 7
        std::vector<quint32> bounds;
        StubPasswordGeneratorService generator(scripted({19, 0, 9, 1, 7}, &bounds));
        const GeneratedPassword out = passwordToolsRunTask(generator.generatePassphrase({3, u"."_s, true, true}));
        EXPECT_EQ(out.password, u"Vortex.Amber7.Jade"_s);
        EXPECT_EQ(out.score, 2);
        // Three draws below 20 pick words, one below 3 picks the word that gets the digit and one
        // below 10 picks the digit. Another order would give the scripted numbers other meanings.
        EXPECT_EQ(bounds, (std::vector<quint32>{20, 20, 20, 3, 10}));
    }
    {
        // Repeats are allowed: index 4 drawn four times gives the same word four times.
        StubPasswordGeneratorService generator(scripted({4, 4, 4, 4}));
        const GeneratedPassword out = passwordToolsRunTask(generator.generatePassphrase({4, QString(), false, false}));
        EXPECT_EQ(out.password, u"echoechoechoecho"_s);
        EXPECT_EQ(out.score, 4);
    }
}

namespace {

class CountingTotp final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        seen.append(secret);
        // Thrown inside a coroutine, this surfaces when the task is awaited, not at the call.
        if (fail)
            throw CoreFailureError(CoreErrorKind::invalidInput, "bad secret");
        co_return TotpResult{u"123456"_s, 12, 30, 6};
    }
    QStringList seen;
    bool fail = false;
};

} // namespace

TEST(TotpTest, SecretValidity)
{
    CountingTotp totp;
    EXPECT_FALSE(passwordToolsRunTask(isTotpSecretValid(totp, u"   "_s)));
    EXPECT_FALSE(passwordToolsRunTask(isTotpSecretValid(totp, QString())));
    EXPECT_TRUE(totp.seen.isEmpty()) << "blank secrets never reach the service";

    EXPECT_TRUE(passwordToolsRunTask(isTotpSecretValid(totp, u" JBSWY3DPEHPK3PXP "_s)));
    EXPECT_EQ(totp.seen, QStringList{u" JBSWY3DPEHPK3PXP "_s}) << "passed untrimmed";

    totp.fail = true;
    EXPECT_FALSE(passwordToolsRunTask(isTotpSecretValid(totp, u"nonsense"_s)));

    StubTotpService stub;
    EXPECT_TRUE(passwordToolsRunTask(isTotpSecretValid(stub, u"anything"_s)));
    EXPECT_EQ(passwordToolsRunTask(stub.generate(u"anything"_s)), (TotpResult{u"------"_s, 0, 30, 6}));
}
