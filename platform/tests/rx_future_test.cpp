/*
 * Tests future providers with replies that are answered by hand, so that builds can finish late,
 * out of order, with an error or after their container is gone. A build awaits the next entry in
 * Replies, and answering or failing that entry resumes the build inline, without an event loop.
 * The virtual scheduler runs deferred work such as disposal when a test flushes it. Listeners
 * record compact State values, which are compared with the expected sequence, while start captures
 * the outcome of an awaited future.
 */
#include "platform/rx/rx.h"

#include "platform/async/completer.h"
#include "platform/clock/virtual_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Replies that the test hands out in any order: each build awaits the next one.
struct Replies {
    // Indexed by the order in which builds asked, starting at 0. Entries stay after being
    // answered, so an index keeps its meaning for the whole test.
    std::deque<async::Completer<int>> pending;
    int started = 0;

    QCoro::Task<int> next()
    {
        async::Completer<int> c;
        // The stored copy and the awaited local share one result, so completing the entry in the
        // deque resumes this coroutine.
        pending.push_back(c);
        ++started;
        co_return co_await c;
    }
    // An index whose build has not started yet makes at() throw, so the build must have run before
    // its reply is given.
    void answer(std::size_t index, int value) { pending.at(index).complete(value); }
    void fail(std::size_t index, const char* message) { pending.at(index).failWith(std::runtime_error(message)); }
};

// Awaits a task without an event loop: the replies resume it inline.
template<class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Takes both arguments by value, because the coroutine can outlive the call that started it and
// references to the caller's variables would dangle.
template<class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last, on success and on failure alike, so that done means that value or error is already
    // in place.
    out->done = true;
}

template<class T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    // The returned task is dropped on purpose: the coroutine carries on by itself and reports
    // through out, which it shares with the caller.
    capture(std::move(task), out);
    return out;
}

struct State {
    bool loading;
    std::optional<int> data;
    QString error;
    friend bool operator==(const State&, const State&) = default;
    friend std::ostream& operator<<(std::ostream& os, const State& s)
    {
        return os << (s.loading ? "loading" : "settled") << " data=" << (s.data ? std::to_string(*s.data) : "-")
                  << " error=" << s.error.toStdString();
    }
};

// Flattens a value for comparison. Data is looked up independently of loading and error, because
// old data may accompany either of them.
State stateOf(const rx::AsyncValue<int>& v)
{
    return {v.isLoading(), v.valueOrNull() ? std::optional<int>(*v.valueOrNull()) : std::nullopt, v.errorText()};
}

class RxFutureTest : public ::testing::Test {
protected:
    std::unique_ptr<rx::Container> makeContainer(std::vector<rx::Override> overrides = {})
    {
        return std::make_unique<rx::Container>(scheduler, std::move(overrides));
    }

    platform::VirtualScheduler scheduler;
    Replies replies;
};

// Follows three builds: the first gives 7, the second fails and the third gives 9. Throughout the
// reload and the error the listener still sees 7 as data.
TEST_F(RxFutureTest, LoadsThenKeepsPreviousDataWhileReloadingAndAfterAnError)
{
    const rx::FutureProvider<int> remote{[this](rx::Ref&) { return replies.next(); }};
    auto c = makeContainer();
    std::vector<State> seen;
    // The listener is not told of the initial loading state; the first state it records is the
    // answer 7.
    auto sub = c->listen(remote, [&](const rx::AsyncValue<int>*, const rx::AsyncValue<int>& next) {
        seen.push_back(stateOf(next));
    });

    EXPECT_EQ(stateOf(c->read(remote)), (State{true, std::nullopt, {}}));
    replies.answer(0, 7);
    c->invalidate(remote);
    // Lets the rebuild run, so that the second reply is pending by the time it is failed below.
    scheduler.flush();
    replies.fail(1, "core unavailable");
    c->invalidate(remote);
    scheduler.flush();
    replies.answer(2, 9);

    EXPECT_THAT(seen, ::testing::ElementsAre(State{false, 7, {}}, State{true, 7, {}},
                                             State{false, 7, u"core unavailable"_s},
                                             State{true, 7, {}}, State{false, 9, {}}));
    const auto& last = c->read(remote);
    EXPECT_EQ(last.value(), 9);
    EXPECT_FALSE(last.hasError());
}

TEST_F(RxFutureTest, AsyncValueAccessors)
{
    const auto loading = rx::AsyncValue<int>::loading();
    const auto failed = rx::AsyncValue<int>::error(std::make_exception_ptr(std::runtime_error("boom")));
    const auto data = rx::AsyncValue<int>::data(3);

    EXPECT_THROW((void)loading.value(), std::logic_error);
    EXPECT_EQ(loading.valueOrNull(), nullptr);
    EXPECT_THROW((void)failed.value(), std::runtime_error);
    EXPECT_EQ(failed.errorText(), u"boom"_s);
    EXPECT_EQ(data.value(), 3);
    EXPECT_EQ(data.errorText(), QString());

    // The receiver keeps its own kind, loading or error, and takes just the old data from the
    // argument.
    const auto reloading = loading.copyWithPrevious(data);
    EXPECT_TRUE(reloading.isLoading());
    EXPECT_EQ(*reloading.valueOrNull(), 3);
    const auto failedAfterData = failed.copyWithPrevious(data);
    EXPECT_THROW((void)failedAfterData.value(), std::runtime_error) << "an error is not hidden by old data";
    EXPECT_EQ(*failedAfterData.valueOrNull(), 3);
    // Newer data wins over the previous data: 4 stays 4 and does not become 3.
    EXPECT_EQ(rx::AsyncValue<int>::data(4).copyWithPrevious(data).value(), 4);
    EXPECT_EQ(loading, rx::AsyncValue<int>::loading());
    // Equality takes the carried data into account, so a reload with old data differs from a first
    // load.
    EXPECT_NE(reloading, loading);
}

TEST_F(RxFutureTest, CompletionOfAnOlderBuildIsIgnored)
{
    const rx::StateProvider<int> query{[](rx::Ref&) { return 1; }};
    const rx::FutureProvider<int> result{[this, &query](rx::Ref& ref) {
        (void)ref.watch(query);
        return replies.next();
    }};
    auto c = makeContainer();
    std::vector<State> seen;
    auto sub = c->listen(result, [&](const rx::AsyncValue<int>*, const rx::AsyncValue<int>& next) {
        seen.push_back(stateOf(next));
    });

    c->set(query, 2); // second build starts while the first is loading
    ASSERT_EQ(replies.started, 2);
    // Answered in reverse order: the current build settles on 20 first, and the 10 of the replaced
    // build must then change nothing and notify nobody.
    replies.answer(1, 20);
    replies.answer(0, 10); // late reply of the first build

    EXPECT_THAT(seen, ::testing::ElementsAre(State{false, 20, {}}));
    EXPECT_EQ(c->read(result).value(), 20);
}

TEST_F(RxFutureTest, StaleCoroutineFindsItsRefEnded)
{
    std::vector<bool> mountedAfterAwait;
    const rx::StateProvider<int> other{[](rx::Ref&) { return 5; }};
    const rx::FutureProvider<int> slow{[&](rx::Ref& ref) -> QCoro::Task<int> {
        const int v = co_await replies.next();
        mountedAfterAwait.push_back(ref.mounted());
        co_return v + ref.read(other); // throws once this build is over
    }};
    auto c = makeContainer();
    (void)c->read(slow);
    // The read after it starts the second build while the first still waits for reply 0.
    c->invalidate(slow);
    (void)c->read(slow);

    replies.answer(0, 1);
    replies.answer(1, 2);

    EXPECT_EQ(mountedAfterAwait, (std::vector<bool>{false, true}));
    EXPECT_EQ(c->read(slow).value(), 7);
}

TEST_F(RxFutureTest, CompletionAfterDisposalIsDropped)
{
    QStringList log;
    const rx::FutureProviderFamily<int, QString> detail{[&](rx::Ref& ref, const QString& id) -> QCoro::Task<int> {
                                                             ref.onDispose([&log, id] { log << "disposed " + id; });
                                                             const int v = co_await replies.next();
                                                             co_return v + int(id.size()); // id outlives disposal
                                                         },
                                                         rx::AutoDispose};
    auto c = makeContainer();
    EXPECT_TRUE(c->read(detail(u"abc"_s)).isLoading());
    // Nothing listens to the member after the single read, so the flush disposes of it although
    // its reply is still outstanding.
    scheduler.flush();
    ASSERT_FALSE(c->exists(detail(u"abc"_s)));
    EXPECT_EQ(log, QStringList{"disposed abc"});

    // The coroutine still resumes and computes 1 + 3 = 4 from its id, so the id has to be valid
    // even now.
    replies.answer(0, 1); // nobody is left to receive it

    EXPECT_FALSE(c->exists(detail(u"abc"_s)));
}

TEST_F(RxFutureTest, SynchronousBuildersAndValueOverridesYieldDataAtOnce)
{
    const rx::FutureProvider<int> immediate{[](rx::Ref&) -> QCoro::Task<int> { co_return 4; }};
    const rx::FutureProvider<int> failing{[](rx::Ref&) -> QCoro::Task<int> {
        throw std::runtime_error("no core");
        // The co_return makes the lambda a coroutine, so the exception ends up in the task instead
        // of leaving the call directly.
        co_return 0;
    }};
    const rx::FutureProvider<int> remote{[this](rx::Ref&) { return replies.next(); }};
    auto c = makeContainer({rx::overrideWithValue(remote, 11)});

    EXPECT_EQ(stateOf(c->read(immediate)), (State{false, 4, {}}));
    EXPECT_EQ(stateOf(c->read(failing)), (State{false, std::nullopt, u"no core"_s}));
    EXPECT_EQ(stateOf(c->read(remote)), (State{false, 11, {}}));
    // The override takes the place of the builder, so no reply was ever asked for.
    EXPECT_EQ(replies.started, 0);
}

// A future follows the provider rather than a single build: the reply to the replaced build leaves
// it waiting, and the reply to the current one completes it with 2.
TEST_F(RxFutureTest, FutureAwaitsTheCurrentBuildAndKeepsAnAutoDisposeProviderAlive)
{
    const rx::FutureProvider<int> info{[this](rx::Ref&) { return replies.next(); }, rx::AutoDispose};
    auto c = makeContainer();

    auto first = start(c->future(info));
    scheduler.flush();
    EXPECT_TRUE(c->exists(info)) << "awaited, so not disposed";
    c->invalidate(info); // a new build replaces the one being awaited
    scheduler.flush();
    ASSERT_EQ(replies.started, 2);
    replies.answer(0, 1);
    EXPECT_FALSE(first->done);
    replies.answer(1, 2);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, 2);

    scheduler.flush();
    EXPECT_FALSE(c->exists(info)) << "released once answered";

    // The provider was disposed of above, so this starts a third build, whose reply has index 2. A
    // failed build reaches whoever awaits it as an exception.
    auto settled = start(c->future(info));
    replies.fail(2, "locked");
    ASSERT_TRUE(settled->done);
    EXPECT_THROW(std::rethrow_exception(settled->error), std::runtime_error);
}

TEST_F(RxFutureTest, FutureOfASettledValueAndOfADestroyedContainer)
{
    const rx::FutureProvider<int> ready{[](rx::Ref&) -> QCoro::Task<int> { co_return 3; }};
    const rx::FutureProvider<int> never{[this](rx::Ref&) { return replies.next(); }};
    auto c = makeContainer();

    // The builder finishes without suspending, so the future is done before start returns.
    auto now = start(c->future(ready));
    EXPECT_TRUE(now->done);
    EXPECT_EQ(now->value, 3);

    auto orphan = start(c->future(never));
    // Destroying the container must end the wait with an error, otherwise whoever awaits the
    // future would hang forever.
    c.reset();
    ASSERT_TRUE(orphan->done);
    EXPECT_THROW(std::rethrow_exception(orphan->error), rx::ProviderDisposedError);
    replies.answer(0, 1); // the core answers after the container is gone: dropped
}

TEST_F(RxFutureTest, FutureProviderWatchingAnotherFutureProvider)
{
    const rx::FutureProvider<int> base{[this](rx::Ref&) { return replies.next(); }, "base"};
    const rx::FutureProvider<int> derived{[&](rx::Ref& ref) -> QCoro::Task<int> {
        const auto& b = ref.watch(base);
        // Returns the placeholder just while there is no data at all. During a reload with old
        // data the test falls through and the old value is used.
        if (b.isLoading() && !b.hasValue())
            co_return -1;
        co_return b.value() * 2;
    }};
    auto c = makeContainer();
    std::vector<State> seen;
    auto sub = c->listen(derived, [&](const rx::AsyncValue<int>*, const rx::AsyncValue<int>& next) {
        seen.push_back(stateOf(next));
    });
    EXPECT_EQ(stateOf(c->read(derived)), (State{false, -1, {}}));

    // The answer rebuilds derived without a flush: 5 * 2 = 10. The earlier -1 was not reported to
    // the listener.
    replies.answer(0, 5);

    EXPECT_THAT(seen, ::testing::ElementsAre(State{false, 10, {}}));
}

TEST_F(RxFutureTest, WatchAfterAnAwaitThatWouldCloseACycleFails)
{
    // The two providers refer to each other, so loader reaches reader through this pointer, filled
    // in once reader exists. It must be set before the reply arrives.
    struct {
        const rx::Provider<int>* reader = nullptr;
    } later;
    const rx::FutureProvider<int> loader{[&](rx::Ref& ref) -> QCoro::Task<int> {
                                            const int v = co_await replies.next();
                                            co_return v + ref.watch(*later.reader);
                                        },
                                        "loader"};
    const rx::Provider<int> reader{[&](rx::Ref& ref) { return ref.watch(loader).hasValue() ? 1 : 0; }, "reader"};
    later.reader = &reader;
    auto c = makeContainer();
    (void)c->read(reader); // reader -> loader

    replies.answer(0, 1); // loader -> reader would close the loop

    // The cycle error is thrown inside the loader's coroutine, so it becomes that provider's error
    // value and does not escape from answer().
    const auto& outcome = c->read(loader);
    EXPECT_EQ(outcome.errorText(), u"dependency cycle: loader -> reader -> loader"_s);
    EXPECT_THROW((void)outcome.value(), rx::ProviderCycleError);
}

} // namespace
