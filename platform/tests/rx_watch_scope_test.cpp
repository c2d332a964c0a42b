/*
 * Tests how a watch scope reruns its callback when watched providers change, on a virtual
 * scheduler whose flush() plays the end of an event-loop turn. Most tests follow one path: create
 * providers and a container, run the callback once with rebuildNow() so that its watch() calls
 * register, change state with set(), then flush and compare what the callback recorded. set() only
 * posts a rebuild, so checks made before the flush still see the old result. The final test takes
 * the same path through the real Qt event loop.
 */
#include "platform/rx/rx.h"

#include "platform/clock/scheduler.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

class RxWatchScopeTest : public ::testing::Test {
protected:
    // Being a fixture member, it outlives the containers and scopes, which are locals of the test
    // bodies.
    platform::VirtualScheduler scheduler;
};

TEST_F(RxWatchScopeTest, RebuildsOncePerTurnWithTheLatestValues)
{
    const rx::StateProvider<int> count{[](rx::Ref&) { return 1; }};
    const rx::StateProvider<QString> name{[](rx::Ref&) { return u"a"_s; }};
    const rx::Provider<QString> label{
        [&](rx::Ref& ref) { return ref.watch(name) + QString::number(ref.watch(count)); }};
    // Locals go in reverse order: the scope first, then the container, then the providers that
    // both refer to.
    rx::Container c(scheduler);
    QStringList shown;
    std::unique_ptr<rx::WatchScope> scope;
    // The callback reaches the scope through this pointer, which is still null while the
    // constructor runs. The first build therefore needs the separate rebuildNow() after the
    // assignment.
    scope = std::make_unique<rx::WatchScope>(c, [&] { shown << scope->watch(label); });
    scope->rebuildNow();

    c.set(count, 2);
    c.set(name, u"b"_s);
    // Three changes in one turn give one rebuild that sees only the final values: "b3" appears,
    // but "a2" and "b2" never do.
    c.set(count, 3);
    EXPECT_EQ(shown, QStringList{"a1"}) << "nothing before the turn ends";
    scheduler.flush();
    EXPECT_EQ(shown, (QStringList{"a1", "b3"}));

    c.set(count, 3); // no change, no rebuild
    scheduler.flush();
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(RxWatchScopeTest, EachRebuildReplacesWhatIsWatched)
{
    const rx::StateProvider<bool> showDetail{[](rx::Ref&) { return true; }};
    const rx::StateProvider<int> detailSource{[](rx::Ref&) { return 0; }};
    // AutoDispose ties this provider's life to its watchers, so exists() below shows whether the
    // scope still holds it.
    const rx::Provider<int> detail{[&](rx::Ref& ref) { return ref.watch(detailSource); }, rx::AutoDispose};
    rx::Container c(scheduler);
    int rebuilds = 0;
    std::unique_ptr<rx::WatchScope> scope;
    scope = std::make_unique<rx::WatchScope>(c, [&] {
        ++rebuilds;
        // The flag decides which providers this run watches: both while it is true, only
        // showDetail once it is false.
        if (scope->watch(showDetail))
            (void)scope->watch(detail);
    });
    scope->rebuildNow();
    c.set(detailSource, 1);
    scheduler.flush();
    EXPECT_EQ(rebuilds, 2);
    EXPECT_TRUE(c.exists(detail)) << "still watched after the rebuild";

    c.set(showDetail, false);
    scheduler.flush();
    EXPECT_EQ(rebuilds, 3);
    EXPECT_FALSE(c.exists(detail)) << "no longer watched: disposed at the end of the turn";

    // The last rebuild did not watch detail, so a change to its source no longer reaches the scope
    // and the count stays at 3.
    c.set(detailSource, 2);
    scheduler.flush();
    EXPECT_EQ(rebuilds, 3);
}

TEST_F(RxWatchScopeTest, DisposeStopsRebuildsAndReleasesProviders)
{
    const rx::StateProvider<int> value{[](rx::Ref&) { return 0; }};
    const rx::Provider<int> shown{[&](rx::Ref& ref) { return ref.watch(value); }, rx::AutoDispose};
    rx::Container c(scheduler);
    int rebuilds = 0;
    // The callback watches nothing itself; the scope's only watch is the one made from outside on
    // the next line.
    auto scope = std::make_unique<rx::WatchScope>(c, [&] { ++rebuilds; });
    (void)scope->watch(shown); // outside rebuild(): joins the current set

    c.set(value, 1); // posts a rebuild
    EXPECT_TRUE(c.exists(shown));
    // Disposal falls between the posting of the rebuild and the flush, so the posted work must
    // find the scope disposed and do nothing.
    scope->dispose();
    scheduler.flush();
    EXPECT_EQ(rebuilds, 0);
    EXPECT_FALSE(c.exists(shown));
    // Watching through a disposed scope is an error, not a silent no-op.
    EXPECT_THROW((void)scope->watch(shown), std::logic_error);

    auto other = std::make_unique<rx::WatchScope>(c, [&] { ++rebuilds; });
    (void)other->watch(value);
    c.set(value, 2);
    other.reset(); // destroyed with a rebuild posted
    scheduler.flush();
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(RxWatchScopeTest, ErrorsRebuildTheScopeAndNeverEscapeIt)
{
    const rx::StateProvider<int> input{[](rx::Ref&) { return 1; }};
    const rx::Provider<int> checked{[&](rx::Ref& ref) {
        const int v = ref.watch(input);
        if (v < 0)
            throw std::invalid_argument("negative");
        return v;
    }};
    rx::Container c(scheduler);
    QStringList reported;
    c.setErrorSink([&](const QString& line) { reported << line; });
    QStringList shown;
    std::unique_ptr<rx::WatchScope> scope;
    // Two kinds of failure meet here. The provider's invalid_argument comes out of watch() and is
    // caught, so it becomes shown text. The runtime_error leaves the callback, and the scope must
    // pass it to the error sink. With 13 the text is added before the throw, so "13" is both shown
    // and followed by a report.
    scope = std::make_unique<rx::WatchScope>(c, [&] {
        try {
            shown << QString::number(scope->watch(checked));
        } catch (const std::invalid_argument& e) {
            shown << QString::fromUtf8(e.what());
        }
        if (c.read(input) == 13)
            throw std::runtime_error("screen broke");
    });
    scope->rebuildNow();

    c.set(input, -1);
    scheduler.flush();
    c.set(input, 13);
    scheduler.flush();
    c.set(input, 2);
    scheduler.flush();

    EXPECT_EQ(shown, (QStringList{"1", "negative", "13", "2"})) << "still watching after the failed rebuild";
    EXPECT_EQ(reported, QStringList{"a watch scope's rebuild failed: screen broke"});
}

TEST_F(RxWatchScopeTest, ListensMadeInRebuildLastUntilTheNextOne)
{
    const rx::StateProvider<int> value{[](rx::Ref&) { return 0; }};
    const rx::StateProvider<int> tick{[](rx::Ref&) { return 0; }};
    rx::Container c(scheduler);
    QStringList log;
    std::unique_ptr<rx::WatchScope> scope;
    scope = std::make_unique<rx::WatchScope>(c, [&] {
        (void)scope->watch(tick);
        // Registered during a rebuild, this listen belongs to that rebuild and is dropped when the
        // next one starts. Were it kept, the second build would leave two of them and "in-build 5"
        // would be logged twice.
        scope->listen(value, [&](const int*, const int& v) { log << u"in-build %1"_s.arg(v); });
    });
    scope->listen(value, [&](const int*, const int& v) { log << u"lasting %1"_s.arg(v); });
    scope->rebuildNow();

    c.set(tick, 1);
    scheduler.flush(); // replaces the in-build listen with a fresh one
    // Listeners run inside set(), which is why the log is checked without another flush.
    c.set(value, 5);

    EXPECT_EQ(log, (QStringList{"lasting 5", "in-build 5"}));
}

TEST_F(RxWatchScopeTest, ScopeOutlivingItsContainerIsInert)
{
    const rx::StateProvider<int> value{[](rx::Ref&) { return 0; }};
    auto c = std::make_unique<rx::Container>(scheduler);
    int rebuilds = 0;
    rx::WatchScope scope(*c, [&] { ++rebuilds; });
    (void)scope.watch(value);
    c->set(value, 1);
    // The container goes while a rebuild is still posted and the scope still holds a watch on it.
    c.reset();

    scheduler.flush();
    EXPECT_EQ(rebuilds, 0) << "nothing to show once the container is gone";
    EXPECT_THROW((void)scope.watch(value), rx::ProviderDisposedError);
    scope.dispose();
}

TEST_F(RxWatchScopeTest, ValueChangedByAListenerLaterInTheSameRebuildIsShownNextTurn)
{
    const rx::StateProvider<int> total{[](rx::Ref&) { return 1; }};
    int builds = 0;
    const rx::Provider<int> stamp{[&](rx::Ref&) { return ++builds; }};
    rx::Container c(scheduler);
    // Rebuilding the stamp changes the total, through a listener.
    auto sync = c.listen(stamp, [&](const int*, const int& next) { c.set(total, next * 10); });
    // The listen above built the stamp as 1 without calling the listener, so the total is still 1.
    // Invalidating only marks the stamp stale; it becomes 2 when the scope's callback reads it.
    c.invalidate(stamp);
    std::vector<std::pair<int, int>> shown;
    std::unique_ptr<rx::WatchScope> scope;
    scope = std::make_unique<rx::WatchScope>(c, [&] {
        // The order of the reads is the point. The total is read as 1, then reading the stamp
        // rebuilds it to 2 and the listener sets the total to 20, after this run has already used
        // it. Read the other way round, the first build would show 20 and the case would not
        // arise.
        const int t = scope->watch(total);
        shown.emplace_back(t, scope->watch(stamp));
    });

    scope->rebuildNow();
    EXPECT_EQ(shown.back(), (std::pair<int, int>{1, 2})) << "the total was read before the stamp changed it";
    scheduler.flush();
    EXPECT_EQ(shown.back(), (std::pair<int, int>{20, 2}));
    // The second build finds the stamp unchanged, so the listener stays quiet and no third build
    // follows.
    EXPECT_EQ(shown.size(), 2u);
}

TEST(RxWatchScopeOnQt, RebuildsOnALaterTurnOfTheEventLoop)
{
    platform::QtScheduler qt;
    const rx::StateProvider<int> value{[](rx::Ref&) { return 0; }};
    rx::Container c(qt);
    std::vector<int> shown;
    std::unique_ptr<rx::WatchScope> scope;
    scope = std::make_unique<rx::WatchScope>(c, [&] { shown.push_back(scope->watch(value)); });
    scope->rebuildNow();

    c.set(value, 1);
    c.set(value, 2);
    // set() has not rebuilt inline; the single rebuild comes when events are drained and skips the
    // intermediate 1.
    EXPECT_EQ(shown, std::vector<int>{0});
    pelmora::testing::drainEvents();
    EXPECT_EQ(shown, (std::vector<int>{0, 2}));
}

} // namespace
