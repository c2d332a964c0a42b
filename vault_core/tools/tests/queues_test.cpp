/*
 * Exercises the hand-over points between the vault and its outside askers: confirmation requests,
 * autofill entries bound to a web origin, and questions to connected browsers about the current
 * tab. The two queues read a fake clock, so expiry is tested to the exact tick without sleeping.
 * The broker blocks its caller in real time, so its tests use threads and generous limits on
 * elapsed time. Origin parsing is tested here too, as autofill entries and tab answers are both
 * reduced to an origin.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "vault_core/tools/autofill_queue.h"
#include "vault_core/tools/cli_confirm_queue.h"
#include "vault_core/tools/origin.h"
#include "vault_core/storage/files.h"
#include "vault_core/tools/tab_origin_broker.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

// The returned function captures this and reads now on each call, so a test moves time by changing
// now. The clock must outlive the queue that holds the function and must stay at its address.
struct FakeClock {
    std::int64_t now = 1'000'000;
    std::function<std::int64_t()> fn() {
        return [this] { return now; };
    }
};

// clock is declared before queue because members are initialized in that order and the queue's
// initializer calls clock.fn(). The queue gets a lifetime of 120'000 and room for 3 requests.
class CliConfirmQueueTest : public ::testing::Test {
protected:
    FakeClock clock;
    CliConfirmQueue queue{clock.fn(), 120'000, 3};
    std::vector<std::pair<std::uint64_t, bool>> decisions;

    // The id exists only after queue.submit returns, yet the callback has to record it. Both sides
    // share a heap cell that is filled in afterwards; a callback run inside queue.submit would
    // record 0. A refused request returns nullopt.
    std::optional<std::uint64_t> submit(const char* action) {
        auto id = std::make_shared<std::uint64_t>(0);
        const auto queued = queue.submit(action, std::string("summary of ") + action,
                                         [this, id](CliAnswer answer) { decisions.emplace_back(*id, answer == CliAnswer::allow); });
        if (queued) *id = *queued;
        return queued;
    }
};

TEST_F(CliConfirmQueueTest, HandsOutOldestFirstOnceEachAndDecidesOnce) {
    const auto a = *submit("create");
    const auto b = *submit("delete");
    EXPECT_NE(a, b);

    const auto first = queue.poll();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, a);
    EXPECT_EQ(first->action, "create");
    EXPECT_EQ(first->summary, "summary of create");
    const auto second = queue.poll();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, b);
    EXPECT_FALSE(queue.poll()) << "a handed-out request is not handed out again";

    // Answered in reverse order, so the expected list shows that decisions follow the answers and
    // not the order of submission.
    queue.resolve(b, false);
    queue.resolve(a, true);
    queue.resolve(a, false);     // already decided: ignored
    queue.resolve(999, true);    // unknown: ignored
    EXPECT_EQ(decisions, (std::vector<std::pair<std::uint64_t, bool>>{{b, false}, {a, true}}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(CliConfirmQueueTest, UnansweredRequestsExpireAsDenied) {
    const auto a = *submit("edit");
    ASSERT_TRUE(queue.poll());
    // One tick short of the lifetime nothing is decided. The next tick reaches exactly 120'000 and
    // expires the request, although it was already handed out.
    clock.now += 119'999;
    queue.expire();
    EXPECT_TRUE(decisions.empty());
    clock.now += 1;
    // poll settles expired requests by itself; no call to expire comes between the last tick and
    // the denial.
    EXPECT_FALSE(queue.poll());
    EXPECT_EQ(decisions, (std::vector<std::pair<std::uint64_t, bool>>{{a, false}}));
    queue.resolve(a, true);  // too late: stays denied
    EXPECT_EQ(decisions.size(), 1u);
}

TEST_F(CliConfirmQueueTest, AFullQueueRefusesWithoutDeciding) {
    submit("create");
    submit("create");
    submit("create");
    // A refusal shows only in the return value. The callback of the fourth request does not run,
    // so decisions stays empty.
    EXPECT_FALSE(submit("rename"));
    EXPECT_TRUE(decisions.empty());
    EXPECT_EQ(queue.pending(), 3u);
    // Room again once one is answered.
    queue.resolve(queue.poll()->id, true);
    EXPECT_TRUE(submit("rename"));
}

TEST_F(CliConfirmQueueTest, ARequestWaitsUntilDecidedWithdrawnOrExpired) {
    enum class End { resolve, withdraw, expire, denyAll };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"answered", End::resolve}, {"its asker left", End::withdraw},
        {"expired", End::expire},   {"the vault locked", End::denyAll},
    };
    // The cases share one queue, so each must leave it empty for the next. The request is polled
    // first to show that handing it out does not end its wait.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = *submit("edit");
        ASSERT_TRUE(queue.poll());
        EXPECT_TRUE(queue.waiting(id));
        switch (c.end) {
        case End::resolve: queue.resolve(id, true); break;
        case End::withdraw: queue.withdraw(id); break;
        // Only time moves here. The call to waiting below has to notice the expiry, and it must
        // come before pending is read.
        case End::expire: clock.now += 120'000; break;
        case End::denyAll: queue.denyAll(); break;
        }
        EXPECT_FALSE(queue.waiting(id));
        EXPECT_EQ(queue.pending(), 0u) << "asking settles an expired request";
    }
    EXPECT_FALSE(queue.waiting(12345));
}

TEST(Origins, ItemIdsAndOrigins) {
    for (const char* ok : {"a", "item_01-X", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"}) {
        EXPECT_TRUE(files::isValidId(ok)) << ok;
    }
    // The last entry uses valid characters only and fails for its length; the longest accepted id
    // above has 64.
    for (const char* bad : {"", "../etc", "a b", "a/b", "é", "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
        EXPECT_FALSE(files::isValidId(bad)) << bad;
    }
    // An origin is scheme, lowercase host and a port that is not the scheme's default. Path,
    // query, user info and outer spaces are dropped, and a bare host is taken as https. Other
    // schemes give nullopt, so "javascript:alert(1)" must not be read as a host followed by a
    // port.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://Example.COM/login?x=1", "https://example.com"},
        {"example.com/path", "https://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:8443/a", "https://example.com:8443"},
        {"https://user:pw@example.com/", "https://example.com"},
        {"  https://example.com  ", "https://example.com"},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"chrome://newtab", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://exa\nmple.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(originOf(url), origin) << url;
}

TEST(AutofillQueue, EntriesAreBoundToTheOriginTakenOnceAndExpire) {
    FakeClock clock;
    AutofillQueue queue(clock.fn(), 60'000, 4);
    const auto token = queue.enqueue("item1", "https://Shop.example.com/checkout");
    EXPECT_EQ(token.size(), 32u);

    // A failed take must leave the entry in place, or the matching take further down would find
    // nothing.
    EXPECT_FALSE(queue.take("https://evil.example.com"));
    EXPECT_FALSE(queue.take("http://shop.example.com")) << "another scheme is another origin";
    const auto entry = queue.take("https://shop.example.com");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->itemId, "item1");
    EXPECT_EQ(entry->token, token);
    EXPECT_FALSE(queue.take("https://shop.example.com")) << "taken once";

    queue.enqueue("item2", "https://a.example");
    queue.enqueue("item3", "https://a.example/other");  // replaces item2 for that origin
    // At an age of 59'999 the entry is still valid; item4 below is taken at exactly 60'000 and is
    // gone.
    clock.now += 59'999;
    auto replaced = queue.take("https://a.example");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->itemId, "item3");

    queue.enqueue("item4", "https://b.example");
    clock.now += 60'000;
    EXPECT_FALSE(queue.take("https://b.example")) << "expired";
}

TEST(AutofillQueue, RefusesBadIdsAndAddressesAndStaysBounded) {
    FakeClock clock;
    AutofillQueue queue(clock.fn(), 60'000, 2);
    // Each pair has one bad half, so the id check and the address check are proven separately.
    for (const auto& [id, url] : {std::pair{"../x", "https://a.example"}, std::pair{"ok", "javascript:alert(1)"},
                                  std::pair{"ok", "file:///etc/passwd"}}) {
        try {
            queue.enqueue(id, url);
            ADD_FAILURE() << id << " " << url;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.kind(), ToolErrorKind::invalidInput);
        }
    }
    queue.enqueue("a", "https://a.example");
    queue.enqueue("b", "https://b.example");
    // Unlike the confirmation queue, which refuses a newcomer when full, this one drops its oldest
    // entry: with room for two, "c" pushes out "a".
    queue.enqueue("c", "https://c.example");
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_FALSE(queue.take("https://a.example")) << "the oldest gave way";
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
}

TEST(TabOriginBroker, WaitsAtMostTheLimitAndDropsStrayAnswers) {
    TabOriginBroker broker;
    EXPECT_EQ(broker.request(std::nullopt, std::chrono::milliseconds(350)), std::nullopt);

    std::vector<std::uint64_t> sent;
    broker.attach(1, "safari", [&](std::uint64_t id) { sent.push_back(id); });
    const auto start = std::chrono::steady_clock::now();
    // The link records the question but never answers, so the call has to run into its limit.
    EXPECT_EQ(broker.request(std::string("safari"), std::chrono::milliseconds(100)), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(10)); // not forever; a loaded machine may wake it late
    ASSERT_EQ(sent.size(), 1u);
    broker.deliver(1, sent[0], std::string("https://late.example"));  // after the wait: dropped

    // An answer from another link, or one that is no web origin, reads as none.
    broker.attach(2, "chrome", [&](std::uint64_t id) {
        sent.push_back(id);
        // deliver is called from within the send callback, so the broker must not hold a
        // non-recursive lock that deliver needs while it sends. Link 1 answers a question put to
        // link 2; accepting that would return the wrong-link origin.
        broker.deliver(1, id, std::string("https://wrong-link.example"));
        broker.deliver(2, id, std::string("chrome://settings"));
    });
    EXPECT_EQ(broker.request(std::string("chrome"), std::chrono::milliseconds(200)), std::nullopt);

    broker.attach(3, "chrome", [&](std::uint64_t id) {
        // The answer comes from another thread and may arrive before request has started to wait;
        // it must count then too. id is captured by value because the parameter ends with the
        // callback.
        std::thread([&broker, id] { broker.deliver(3, id, std::string("https://answer.example/x")); }).detach();
    });
    EXPECT_EQ(broker.request(std::string("chrome"), std::chrono::milliseconds(1000)), "https://answer.example");
}

TEST(TabOriginBroker, ADisconnectEndsTheWait) {
    TabOriginBroker broker;
    broker.attach(7, "firefox", [&](std::uint64_t) {
        std::thread([&broker] {
            // The pause gives request time to start waiting, so the detach normally interrupts a
            // wait in progress.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            broker.detach(7);
        }).detach();
    });
    // A wait far longer than any delay of a loaded machine: ending well
    // inside it is the disconnect's doing.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(broker.request(std::nullopt, std::chrono::milliseconds(30'000)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(broker.hasLinks());
}

TEST(TabOriginBroker, CancellingEndsEveryWaitAndDropsTheirAnswers) {
    TabOriginBroker broker;
    std::vector<std::uint64_t> sent;
    // Two request threads can run the send callback at once, and the test thread reads sent
    // meanwhile.
    std::mutex sentMutex;
    broker.attach(1, "chrome", [&](std::uint64_t id) {
        std::lock_guard lock(sentMutex);
        sent.push_back(id);
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<std::optional<std::string>>> waits;
    for (int i = 0; i < 2; ++i) {
        // launch::async is required: a deferred task would start only at get, and the loop below
        // would spin forever.
        waits.push_back(std::async(std::launch::async,
                                   [&] { return broker.request(std::nullopt, std::chrono::milliseconds(30'000)); }));
    }
    // Cancelling before both questions are out could miss one, which would then wait its full 30
    // seconds. The inner block releases the lock before yielding, so the callbacks can get in.
    for (;;) {
        {
            std::lock_guard lock(sentMutex);
            if (sent.size() == 2) break;
        }
        std::this_thread::yield();
    }
    broker.cancelPending();
    for (auto& w : waits) EXPECT_EQ(w.get(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)); // well inside the waits
    // Both request threads have finished once get has returned, so sent is read without its lock
    // from here on.
    broker.deliver(1, sent[0], std::string("https://late.example"));  // nothing waits for it

    // The extension stays connected and is asked the next question.
    EXPECT_TRUE(broker.hasLinks());
    EXPECT_EQ(broker.request(std::nullopt, std::chrono::milliseconds(50)), std::nullopt);
    // The third id shows that the link was asked again after the cancellation; the nullopt alone
    // would not tell.
    EXPECT_EQ(sent.size(), 3u);
}

}  // namespace
}  // namespace pelmora::core::tools
