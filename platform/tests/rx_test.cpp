/*
 * Checks how an rx::Container builds, caches, recomputes and disposes provider values, and in what
 * order it tells listeners. A test declares providers as local objects, gets its containers from
 * the fixture, drives them with calls such as read, listen, set and invalidate, then compares
 * build counters, recorded changes or a log with the expected sequence. Work put off to the end of
 * a turn runs when the test calls flush() or advance() on the virtual scheduler, so the state just
 * before and just after can both be checked. Logs that dispose callbacks write to are declared
 * before the container, because destroying it still runs those callbacks.
 */
#include "platform/rx/rx.h"

#include "platform/clock/virtual_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

using namespace pelmora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Declarations in tests are local objects (identity is the address), made
// before the container that holds their state.
class RxTest : public ::testing::Test {
protected:
    // Containers made by one test share the fixture's scheduler, so a single flush() serves them
    // all. The error sink captures this, so a container must not outlive the fixture; the tests
    // keep theirs in locals, which are gone before the fixture is.
    std::unique_ptr<rx::Container> makeContainer(std::vector<rx::Override> overrides = {})
    {
        auto c = std::make_unique<rx::Container>(scheduler, std::move(overrides));
        c->setErrorSink([this](const QString& line) { reported << line; });
        return c;
    }

    platform::VirtualScheduler scheduler;
    // Collects the lines sent to the error sink, for example failures of listeners and errors for
    // which a listener gave no handler.
    QStringList reported;
};

using Change = std::pair<std::optional<int>, int>; // (previous, next)

// Returns a listener that appends to out. A null previous means there was no earlier value to
// report and is stored as nullopt. Both values are copied, so the record does not depend on the
// pointer after the call. The vector is held by reference and has to stay alive while the
// subscription can still fire.
auto recordInto(std::vector<Change>& out)
{
    return [&out](const int* previous, const int& next) {
        out.emplace_back(previous ? std::optional<int>(*previous) : std::nullopt, next);
    };
}

// ---- building and recomputing ----------------------------------------------

TEST_F(RxTest, BuildsLazilyOnceAndRecomputesUnobservedProvidersOnlyWhenRead)
{
    // Counts runs of the builder, since the value alone cannot show whether it was cached. The
    // first read gives 1 * 2 = 2 and the second reuses it. Setting 5 and then 6 only leaves the
    // value out of date, so the next read builds once, from 6, and gives 12.
    int builds = 0;
    const rx::StateProvider<int> source{[](rx::Ref&) { return 1; }, "source"};
    const rx::Provider<int> doubled{[&](rx::Ref& ref) {
                                        ++builds;
                                        return ref.watch(source) * 2;
                                    },
                                    "doubled"};
    auto c = makeContainer();

    EXPECT_FALSE(c->exists(doubled));
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(c->read(doubled), 2);
    EXPECT_EQ(c->read(doubled), 2);
    EXPECT_EQ(builds, 1);

    c->set(source, 5);
    c->set(source, 6);
    EXPECT_EQ(builds, 1) << "nothing observes it, so it waits for a read";
    EXPECT_EQ(c->read(doubled), 12);
    EXPECT_EQ(builds, 2);
}

// With a = 1 the values are b = 2, c = 10 and d = 12; with a = 2 they are 3, 20 and 23. A listener
// told 12 to 23 in one step proves that d never ran with a new b and an old c, which would have
// shown up as an extra change to 13.
TEST_F(RxTest, DiamondRecomputesEachProviderOnceAfterWhatItDependsOn)
{
    QStringList order;
    const rx::StateProvider<int> a{[](rx::Ref&) { return 1; }, "a"};
    const rx::Provider<int> b{[&](rx::Ref& ref) {
                                  order << "b";
                                  return ref.watch(a) + 1;
                              },
                              "b"};
    const rx::Provider<int> c{[&](rx::Ref& ref) {
                                  order << "c";
                                  return ref.watch(a) * 10;
                              },
                              "c"};
    const rx::Provider<int> d{[&](rx::Ref& ref) {
                                  const int sum = ref.watch(b) + ref.watch(c); // pulls c up to date first
                                  order << "d";
                                  return sum;
                              },
                              "d"};
    auto container = makeContainer();
    std::vector<Change> changes;
    // Listening without the immediate flag still builds d, which gives the later change its
    // previous value of 12.
    auto sub = container->listen(d, recordInto(changes));
    // Drops the entries of that first build, so the list holds only what the set below causes.
    order.clear();

    container->set(a, 2);

    EXPECT_EQ(order, (QStringList{"b", "c", "d"}));
    EXPECT_THAT(changes, ElementsAre(Change{12, 23}));
}

// A dependent is rebuilt only if a value it watches really changed. Going from 1 to 3 reruns the
// parity check, which again gives true, so the label is left alone; going to 4 turns it false and
// the change travels on to the listener.
TEST_F(RxTest, UnchangedIntermediateValueStopsThePropagation)
{
    int parityBuilds = 0;
    int labelBuilds = 0;
    const rx::StateProvider<int> count{[](rx::Ref&) { return 1; }};
    const rx::Provider<bool> odd{[&](rx::Ref& ref) {
        ++parityBuilds;
        return ref.watch(count) % 2 == 1;
    }};
    const rx::Provider<QString> label{[&](rx::Ref& ref) {
        ++labelBuilds;
        return ref.watch(odd) ? u"odd"_s : u"even"_s;
    }};
    auto c = makeContainer();
    int calls = 0;
    // Builds both providers once, which is why the counters stand at 1 before the first set.
    auto sub = c->listen(label, [&](const QString*, const QString&) { ++calls; });

    c->set(count, 3);
    EXPECT_EQ(parityBuilds, 2);
    EXPECT_EQ(labelBuilds, 1) << "odd stayed true";
    EXPECT_EQ(calls, 0);

    c->set(count, 4);
    EXPECT_EQ(labelBuilds, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c->read(label), u"even"_s);
}

// Member i is worth head + i, so the last one goes from 19999 to 100 + 19999 = 20099, which is
// kLength + 99. Updating 20000 links with one nested call per link could exhaust the stack, so the
// update must not recurse along the chain.
TEST_F(RxTest, LongChainRebuildsWithoutDeepRecursion)
{
    const rx::StateProvider<int> head{[](rx::Ref&) { return 0; }};
    // The builder captures the family itself by reference. That works because it runs on a read,
    // when link is fully constructed.
    const rx::ProviderFamily<int, int> link{[&](rx::Ref& ref, const int& i) {
        return i == 0 ? ref.watch(head) : ref.watch(link(i - 1)) + 1;
    }};
    constexpr int kLength = 20000;
    auto c = makeContainer();
    // Going upwards, each member finds its predecessor already built. Reading the last member
    // first would nest 20000 builders inside one another.
    for (int i = 0; i < kLength; ++i)
        (void)c->read(link(i)); // build bottom-up
    std::vector<Change> changes;
    auto sub = c->listen(link(kLength - 1), recordInto(changes));

    c->set(head, 100);

    EXPECT_THAT(changes, ElementsAre(Change{kLength - 1, kLength + 99}));
}

// Used inside a std::vector on purpose: the vector type offers operator== even when its element
// has none, so whether values can be compared has to be decided from the element type.
struct Opaque {
    int id;
}; // no operator==

// A family tells its members apart by key, which takes both equality and a hash. Equal keys must
// give equal hashes, so both sides have to use the same fields.
struct Key {
    int vault;
    QString item;
    friend bool operator==(const Key&, const Key&) = default;
};
size_t qHash(const Key& k) // the one-argument form Qt also accepts
{
    // The global scope is spelled out because this function hides the global overloads inside the
    // namespace, and argument-dependent lookup finds nothing for a plain int.
    return ::qHash(k.vault) ^ ::qHash(k.item);
}

// Both providers rebuild to the same content when tick changes. The vector of int can be compared
// and stays quiet; the vector of Opaque cannot, so it notifies rather than risk losing a real
// change.
TEST_F(RxTest, ValuesWithoutEqualityAlwaysCountAsChanged)
{
    const rx::StateProvider<int> tick{[](rx::Ref&) { return 0; }};
    const rx::Provider<std::vector<Opaque>> opaque{[&](rx::Ref& ref) {
        (void)ref.watch(tick);
        return std::vector<Opaque>{{1}};
    }};
    const rx::Provider<std::vector<int>> plain{[&](rx::Ref& ref) {
        (void)ref.watch(tick);
        return std::vector<int>{1};
    }};
    auto c = makeContainer();
    int opaqueCalls = 0;
    int plainCalls = 0;
    auto a = c->listen(opaque, [&](const std::vector<Opaque>*, const std::vector<Opaque>&) { ++opaqueCalls; });
    auto b = c->listen(plain, [&](const std::vector<int>*, const std::vector<int>&) { ++plainCalls; });

    c->set(tick, 1);

    EXPECT_EQ(opaqueCalls, 1);
    EXPECT_EQ(plainCalls, 0);
}

TEST_F(RxTest, FamilyKeyedByASmallStruct)
{
    const rx::ProviderFamily<QString, Key> path{
        [](rx::Ref&, const Key& k) { return QString::number(k.vault) + QLatin1Char('/') + k.item; }};
    // The override and the later reads each make their own path(Key{2, "x"}) object, so here the
    // family and the key identify the member, not the address of that object.
    auto c = makeContainer({rx::overrideWithValue(path(Key{2, u"x"_s}), u"pinned"_s)});

    EXPECT_EQ(c->read(path(Key{1, u"x"_s})), u"1/x"_s);
    EXPECT_EQ(c->read(path(Key{2, u"x"_s})), u"pinned"_s);
    EXPECT_TRUE(c->exists(path(Key{1, u"x"_s})));
    // Asking whether a member exists does not build it.
    EXPECT_FALSE(c->exists(path(Key{1, u"y"_s})));
}

// ---- listening -------------------------------------------------------------

TEST_F(RxTest, ListenReportsPreviousAndNextOnlyForChanges)
{
    // Runs two listeners on one provider to compare the quiet and the immediate form. Setting 2
    // again adds nothing, the update gives 3, and after the first subscription is closed only the
    // second hears of 9.
    const rx::StateProvider<int> value{[](rx::Ref&) { return 1; }};
    auto c = makeContainer();
    std::vector<Change> quiet;
    std::vector<Change> immediate;
    auto a = c->listen(value, recordInto(quiet));
    // The last argument asks for the current value at once. There is nothing before it, so
    // previous is null and the first record is (nullopt, 1).
    auto b = c->listen(value, recordInto(immediate), true);

    c->set(value, 2);
    c->set(value, 2); // equal: no change
    c->update(value, [](int v) { return v + 1; });
    a.close();
    c->set(value, 9);

    EXPECT_THAT(quiet, ElementsAre(Change{1, 2}, Change{2, 3}));
    EXPECT_THAT(immediate, ElementsAre(Change{std::nullopt, 1}, Change{1, 2}, Change{2, 3}, Change{3, 9}));
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(b.isActive());
}

// Values change at once but notifications wait their turn. Setting first to 1 makes the first
// listener set second to 10; the second listener already reads 10, yet the message about second is
// logged only after both listeners of first have run.
TEST_F(RxTest, ListenersRunInSubscriptionOrderAndChangesInTheOrderTheyHappened)
{
    const rx::StateProvider<int> first{[](rx::Ref&) { return 0; }, "first"};
    const rx::StateProvider<int> second{[](rx::Ref&) { return 0; }, "second"};
    auto c = makeContainer();
    QStringList log;
    // Lives outside the listener so that the subscription made in there stays active after the
    // callback returns.
    rx::Subscription late;
    auto s1 = c->listen(first, [&](const int* previous, const int& next) {
        log << u"first#1 %1->%2"_s.arg(*previous).arg(next);
        // A change made by a listener is delivered after this one completes.
        c->set(second, next * 10);
        // A listener added after a change does not hear about it.
        late = c->listen(second, [&](const int*, const int& v) { log << u"late %1"_s.arg(v); });
    });
    auto s2 = c->listen(first, [&](const int* previous, const int& next) {
        log << u"first#2 %1->%2 (second=%3)"_s.arg(*previous).arg(next).arg(c->read(second));
    });
    auto s3 = c->listen(second, [&](const int* previous, const int& next) {
        log << u"second %1->%2"_s.arg(*previous).arg(next);
    });

    c->set(first, 1);

    EXPECT_EQ(log, (QStringList{"first#1 0->1", "first#2 0->1 (second=10)", "second 0->10"}));
    // This time late was subscribed before the change, so it hears about 11, and after the older
    // listener of second. The mid(3) below skips the three entries checked above.
    c->set(second, 11);
    EXPECT_EQ(log.mid(3), (QStringList{"second 10->11", "late 11"}));
}

// The failing listener is subscribed first, so the call to the other one shows that delivery goes
// on after an exception. The exception must not reach the caller of set either; it ends up in the
// error sink together with the provider's name.
TEST_F(RxTest, ListenerThatThrowsIsReportedAndOthersStillRun)
{
    const rx::StateProvider<int> value{[](rx::Ref&) { return 0; }, "value"};
    auto c = makeContainer();
    int calls = 0;
    auto bad = c->listen(value, [](const int*, const int&) { throw std::runtime_error("listener broke"); });
    auto good = c->listen(value, [&](const int*, const int&) { ++calls; });

    EXPECT_NO_THROW(c->set(value, 1));

    EXPECT_EQ(calls, 1);
    // Stops the test here if nothing was reported, because the lines below index the first entry.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_THAT(reported[0].toStdString(), HasSubstr("value"));
    EXPECT_THAT(reported[0].toStdString(), HasSubstr("listener broke"));
}

// ---- notifiers and silent sets --------------------------------------------

class CounterService : public rx::Notifier<int> {
public:
    // A service with state starting at 0 that logs its own end. The log is held by reference and
    // is written to from the destructor, so it has to outlive the container that owns the service.
    CounterService(rx::Ref& ref, QStringList& log) : Notifier(ref, 0), log_(log)
    {
        // The callback uses this and state(), so it relies on dispose callbacks running before the
        // service is destroyed. The tests check that order: "disposed at 3" comes before
        // "destroyed".
        ref.onDispose([this] { log_ << u"disposed at %1"_s.arg(state()); });
    }
    ~CounterService() override { log_ << u"destroyed"_s; }
    void set(int v) { setState(v); }
    void setQuietly(int v) { setStateSilently(v); }

private:
    QStringList& log_;
};

// Unlike a set on a StateProvider, setState notifies even if the value is equal, so both calls
// with 5 reach the listener and rebuild plusOne. With the first build that makes three; the silent
// 7 adds none.
TEST_F(RxTest, NotifierSetStateAlwaysNotifiesAndSilentSetNotifiesNoOne)
{
    QStringList log;
    int labelBuilds = 0;
    const rx::NotifierProvider<CounterService> counter{
        [&](rx::Ref& ref) { return std::make_unique<CounterService>(ref, log); }, "counter"};
    const rx::Provider<int> plusOne{[&](rx::Ref& ref) {
        ++labelBuilds;
        return ref.watch(counter) + 1;
    }};
    auto c = makeContainer();
    std::vector<Change> changes;
    auto sub = c->listen(counter, recordInto(changes));
    // Keeps plusOne observed, so it is rebuilt on each change instead of waiting for a read.
    auto dep = c->listen(plusOne, [](const int*, const int&) {});

    c->notifier(counter).set(5);
    c->notifier(counter).set(5);  // equal, still a change for a service
    c->notifier(counter).setQuietly(7);

    EXPECT_THAT(changes, ElementsAre(Change{0, 5}, Change{5, 5}));
    EXPECT_EQ(c->read(counter), 7);
    EXPECT_EQ(labelBuilds, 3);
    EXPECT_EQ(c->read(plusOne), 6) << "a silent change is seen at the next rebuild only";

    c->notifier(counter).set(8);
    // The previous value is 7, not 5: a silent set replaces the stored value even though nobody
    // was told.
    EXPECT_THAT(changes.back(), (Change{7, 8}));
    EXPECT_EQ(c->read(plusOne), 9);
}

// The provider itself reads 4 at once, while copy keeps its cached 1 because nothing marked it out
// of date. The next ordinary set reports 4 to 5, so listeners may see a previous value they were
// never given.
TEST_F(RxTest, StateProviderSetSilentlyKeepsListenersAndDependentsUnaware)
{
    const rx::StateProvider<int> value{[](rx::Ref&) { return 1; }};
    const rx::Provider<int> copy{[&](rx::Ref& ref) { return ref.watch(value); }};
    auto c = makeContainer();
    std::vector<Change> changes;
    auto sub = c->listen(value, recordInto(changes));
    (void)c->read(copy);

    c->setSilently(value, 4);

    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(c->read(value), 4);
    EXPECT_EQ(c->read(copy), 1);
    c->set(value, 5);
    EXPECT_THAT(changes, ElementsAre(Change{4, 5}));
    EXPECT_EQ(c->read(copy), 5);
}

// Setting generation makes the service out of date, and the next access builds a new one. The old
// service logs its state of 3, is destroyed, and its replacement starts again from 0.
TEST_F(RxTest, RebuildingANotifierProviderReplacesTheServiceAndEndsTheOldOne)
{
    QStringList log;
    const rx::StateProvider<int> generation{[](rx::Ref&) { return 0; }};
    const rx::NotifierProvider<CounterService> counter{[&](rx::Ref& ref) {
        (void)ref.watch(generation);
        return std::make_unique<CounterService>(ref, log);
    }};
    auto c = makeContainer();
    c->notifier(counter).set(3);
    // A weak pointer watches the service without keeping it alive, so it expires when the service
    // ends. Work started by a service can hold one to find out whether its owner is still there.
    const std::weak_ptr<const void> first = c->notifier(counter).lifetime();

    c->set(generation, 1);
    const std::weak_ptr<const void> second = c->notifier(counter).lifetime();

    EXPECT_EQ(log, (QStringList{"disposed at 3", "destroyed"}));
    EXPECT_EQ(c->read(counter), 0);
    EXPECT_TRUE(first.expired()) << "work the old service started can tell it is gone";
    EXPECT_FALSE(second.expired());
}

// Builders may not change other providers, because that would alter inputs while values are being
// computed from them. The set throws std::logic_error, which comes out of the read, and target
// keeps its 0.
TEST_F(RxTest, ChangingAProviderWhileAnotherBuildsIsRefused)
{
    const rx::StateProvider<int> target{[](rx::Ref&) { return 0; }};
    // Filled in after the container is made. The builder looks at it only when it runs, which is
    // at the read further down.
    rx::Container* container = nullptr;
    const rx::Provider<int> meddler{[&](rx::Ref&) {
        container->set(target, 1);
        return 0;
    }};
    auto c = makeContainer();
    container = c.get();

    EXPECT_THROW(c->read(meddler), std::logic_error);
    EXPECT_EQ(c->read(target), 0);
}

// ---- invalidation ----------------------------------------------------------

TEST_F(RxTest, InvalidateRerunsTheBuilderAfterEndingTheOldBuild)
{
    // Invalidating drops a result without building a new one while nobody observes the provider.
    // The second build starts only at the next read, and the first build's dispose callback has
    // run by then.
    int builds = 0;
    QStringList log;
    const rx::Provider<int> numbered{[&](rx::Ref& ref) {
        const int n = ++builds;
        // Captures n by value so that each build logs its own number. The shared counter would
        // already have moved on when a later build ends this one.
        ref.onDispose([&log, n] { log << u"end %1"_s.arg(n); });
        return n;
    }};
    auto c = makeContainer();
    c->invalidate(numbered);
    EXPECT_EQ(builds, 0) << "never built: nothing to invalidate";

    EXPECT_EQ(c->read(numbered), 1);
    c->invalidate(numbered);
    EXPECT_EQ(builds, 1) << "unobserved: rebuilt when read";
    EXPECT_EQ(c->read(numbered), 2);
    EXPECT_EQ(log, QStringList{"end 1"});
}

// A set has told its listeners by the time it returns, but invalidating an observed provider waits
// for the end of the turn. Several invalidations therefore merge into one rebuild, which takes
// numbered from 1 to 2 and tenfold from 10 to 20.
TEST_F(RxTest, InvalidatedObservedProviderRebuildsAtTheEndOfTheTurn)
{
    int builds = 0;
    const rx::Provider<int> numbered{[&](rx::Ref&) { return ++builds; }};
    const rx::Provider<int> tenfold{[&](rx::Ref& ref) { return ref.watch(numbered) * 10; }};
    auto c = makeContainer();
    std::vector<Change> changes;
    auto sub = c->listen(tenfold, recordInto(changes));

    c->invalidate(numbered);
    c->invalidate(numbered);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(changes.empty());

    scheduler.flush();
    EXPECT_EQ(builds, 2) << "two invalidations, one rebuild";
    EXPECT_THAT(changes, ElementsAre(Change{10, 20}));
}

// Publishes and then keeps using itself, as services do after setState.
class TallyService : public rx::Notifier<int> {
public:
    explicit TallyService(rx::Ref& ref) : Notifier(ref, 0) {}
    // Touches a member after setState has returned, when listeners have already run. This is valid
    // only if nothing a listener does, such as invalidating the provider, destroys the service in
    // the middle of the call.
    int add(int v)
    {
        setState(state() + v);
        return ++published_;
    }

private:
    int published_ = 0;
};

// Invalidates a service from its own listener, from a dependent's listener, or just before it
// publishes. In each case the same object must finish both calls, reaching 2 and then 5, and is
// replaced by one starting at 0 only at the flush.
TEST_F(RxTest, InvalidationWhilePublishingRebuildsTheNotifierInALaterTurn)
{
    enum class From { ownListener, dependentListener, earlierInTheTurn };
    for (From from : {From::ownListener, From::dependentListener, From::earlierInTheTurn}) {
        SCOPED_TRACE(static_cast<int>(from));
        int builds = 0;
        const rx::NotifierProvider<TallyService> tally{[&](rx::Ref& ref) {
                                                           ++builds;
                                                           return std::make_unique<TallyService>(ref);
                                                       },
                                                       "tally"};
        const rx::Provider<int> doubled{[&](rx::Ref& ref) { return ref.watch(tally) * 2; }, "doubled"};
        auto c = makeContainer();
        bool armed = false; // the listener invalidates once
        std::vector<int> seen;
        auto own = c->listen(tally, [&](const int*, const int& next) {
            seen.push_back(next);
            // The exchange returns the old flag and clears it, so only the first publication
            // invalidates. Without that, the notification sent after the rebuild would invalidate
            // again. The test on from comes first, so the flag stays untouched in the other cases.
            if (from == From::ownListener && std::exchange(armed, false))
                c->invalidate(tally);
        });
        auto dependent = c->listen(doubled, [&](const int*, const int&) {
            if (from == From::dependentListener && std::exchange(armed, false))
                c->invalidate(tally);
        });
        // The reference is kept across both add calls on purpose; asking the container for the
        // service again could hide a replacement.
        TallyService& service = c->notifier(tally);
        const std::weak_ptr<const void> lifetime = service.lifetime();

        armed = from != From::earlierInTheTurn;
        if (from == From::earlierInTheTurn)
            c->invalidate(tally);
        EXPECT_EQ(service.add(2), 1);
        EXPECT_EQ(service.add(3), 2);
        EXPECT_FALSE(lifetime.expired()) << "the service lives until the turn ends";
        EXPECT_EQ(builds, 1);
        EXPECT_EQ(seen.back(), 5);

        scheduler.flush();
        EXPECT_TRUE(lifetime.expired());
        EXPECT_EQ(builds, 2);
        EXPECT_EQ(c->read(tally), 0);
        EXPECT_EQ(seen.back(), 0) << "listeners see the rebuilt service";
        EXPECT_EQ(c->read(doubled), 0);
    }
}

// Invalidation may wait, but a read must never return the dropped value. The read inside the
// listener rebuilds at once and gives 2, the listener of numbered hears about 1 to 2, and the
// later flush finds nothing left to rebuild.
TEST_F(RxTest, ReadingAnInvalidatedProviderStillRebuildsItAtOnce)
{
    int builds = 0;
    const rx::Provider<int> numbered{[&](rx::Ref&) { return ++builds; }};
    auto c = makeContainer();
    std::vector<Change> changes;
    auto sub = c->listen(numbered, recordInto(changes));
    const rx::StateProvider<int> trigger{[](rx::Ref&) { return 0; }};
    auto reader = c->listen(trigger, [&](const int*, const int&) {
        c->invalidate(numbered);
        EXPECT_EQ(c->read(numbered), 2) << "an explicit read inside a flush rebuilds";
    });

    c->set(trigger, 1);
    EXPECT_EQ(builds, 2);
    scheduler.flush();
    EXPECT_EQ(builds, 2) << "read already rebuilt it";
    EXPECT_THAT(changes, ElementsAre(Change{1, 2}));
}

// Passing the family instead of one member drops the members built so far. Counting per key shows
// that each of the two was rebuilt once, not just the one read last.
TEST_F(RxTest, InvalidateAWholeFamily)
{
    std::map<QString, int> builds;
    const rx::ProviderFamily<int, QString> sized{[&](rx::Ref&, const QString& key) {
        ++builds[key];
        return int(key.size());
    }};
    auto c = makeContainer();
    (void)c->read(sized(u"a"_s));
    (void)c->read(sized(u"bb"_s));

    c->invalidate(sized);

    EXPECT_EQ(c->read(sized(u"a"_s)), 1);
    EXPECT_EQ(c->read(sized(u"bb"_s)), 2);
    EXPECT_EQ(builds, (std::map<QString, int>{{u"a"_s, 2}, {u"bb"_s, 2}}));
}

// Each build arms a timer for the next one, so polling goes on without a repeating timer. Starting
// from 0, the builds fall at 60000 and 120000 ms.
TEST_F(RxTest, ProviderRefreshesItselfFromItsOwnTimer)
{
    // A value that is re-read every minute, as a polling provider would.
    const rx::Provider<qint64> sampled{[](rx::Ref& ref) {
        // The timer callback holds ref by reference and would use a finished build if it fired
        // late. The dispose callback shares the handle and cancels the timer when its build ends,
        // which prevents that.
        auto timer = std::make_shared<platform::TimerHandle>(
            ref.scheduler().singleShot(60'000, [&ref] { ref.invalidateSelf(); }));
        ref.onDispose([timer] { timer->cancel(); });
        return ref.scheduler().nowMs();
    }};
    auto c = makeContainer();
    const qint64 start = scheduler.nowMs();
    std::vector<qint64> seen;
    auto sub = c->listen(sampled, [&](const qint64*, const qint64& next) { seen.push_back(next - start); });

    scheduler.advance(59'999);
    EXPECT_TRUE(seen.empty());
    // Reaches exactly 60000 ms. Advancing also runs the rebuild that the timer asked for, since
    // the new value arrives without a separate flush.
    scheduler.advance(1);
    scheduler.advance(60'000);
    EXPECT_EQ(seen, (std::vector<qint64>{60'000, 120'000}));
    EXPECT_EQ(scheduler.pendingTimers(), 1) << "the old build's timer was cancelled, not duplicated";
}

// ---- errors and cycles -----------------------------------------------------

TEST_F(RxTest, ThrowingDefaultSurfacesAtEveryReadAndInDependents)
{
    // A failed build is cached like a value: two direct reads and one through a dependent rethrow
    // the error, but the builder runs once.
    int builds = 0;
    const rx::Provider<QString> shared{[&](rx::Ref&) -> QString {
                                           ++builds;
                                           throw std::logic_error(
                                               "sharedVaultServiceProvider must be overridden by host app");
                                       },
                                       "sharedVaultServiceProvider"};
    const rx::Provider<int> user{[&](rx::Ref& ref) { return int(ref.watch(shared).size()); }};
    auto c = makeContainer();

    for (int i = 0; i < 2; ++i) {
        try {
            (void)c->read(shared);
            ADD_FAILURE() << "read should throw";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "sharedVaultServiceProvider must be overridden by host app");
        }
    }
    EXPECT_THROW(c->read(user), std::logic_error);
    EXPECT_EQ(builds, 1) << "the error is kept, not rebuilt per read";

    std::exception_ptr seen;
    // With the immediate flag and no value to hand over, the stored error goes to the error
    // handler straight away.
    auto sub = c->listen(
        shared, [](const QString*, const QString&) {}, [&](std::exception_ptr e) { seen = e; }, true);
    EXPECT_TRUE(seen);

    // The override stands in for the builder, so nothing throws in this container. The unchanged
    // user provider now returns 7, the length of "service".
    auto fixed = makeContainer({rx::overrideWithValue(shared, u"service"_s)});
    EXPECT_EQ(fixed->read(user), 7);
}

// The provider starts in error from -1, which is not reported because the listeners did not ask
// for the current state. Then 4 arrives with no previous value, -2 gives the only reported error,
// and 6 again has no previous value, since an error came in between.
TEST_F(RxTest, ProviderRecoversFromAnErrorWhenWhatItWatchesChanges)
{
    const rx::StateProvider<int> input{[](rx::Ref&) { return -1; }};
    const rx::Provider<int> checked{[&](rx::Ref& ref) {
                                        const int v = ref.watch(input);
                                        if (v < 0)
                                            throw std::invalid_argument("negative");
                                        return v;
                                    },
                                    "checked"};
    auto c = makeContainer();
    std::vector<Change> changes;
    QStringList errors;
    auto sub = c->listen(checked, recordInto(changes),
                         [&](std::exception_ptr e) { errors << log::errorText(e); });
    // Has no error handler, so the same failure goes to the error sink for this subscription. That
    // puts one entry in each list.
    auto unguarded = c->listen(checked, [](const int*, const int&) {});

    c->set(input, 4);
    c->set(input, -2);
    c->set(input, 6);

    EXPECT_THAT(changes, ElementsAre(Change{std::nullopt, 4}, Change{std::nullopt, 6}));
    EXPECT_EQ(errors, QStringList{"negative"});
    EXPECT_EQ(reported, QStringList{"checked failed: negative"}) << "the listener without onError";
}

// A cycle must end in an exception that names the path, not in endless recursion. The path starts
// and ends with the provider that was met twice, and the container can still build other providers
// afterwards.
TEST_F(RxTest, CyclesAreReportedWithTheProvidersInvolved)
{
    // Lets a refer to b, which is declared later. The pointer has to be set before the first read,
    // because a's builder dereferences it.
    struct Links {
        const rx::Provider<int>* next = nullptr;
    } fromB;
    const rx::Provider<int> a{[&](rx::Ref& ref) { return ref.watch(*fromB.next) + 1; }, "a"};
    const rx::Provider<int> b{[&](rx::Ref& ref) { return ref.watch(a) + 1; }, "b"};
    fromB.next = &b;
    // Uses read instead of watch, so the check has to cover plain reads made during a build as
    // well as dependencies.
    const rx::Provider<int> self{[&](rx::Ref& ref) -> int { return ref.read(self); }, "self"};
    const rx::Provider<int> fine{[](rx::Ref&) { return 1; }};
    auto c = makeContainer();

    try {
        (void)c->read(a);
        ADD_FAILURE() << "a cycle should throw";
    } catch (const rx::ProviderCycleError& e) {
        EXPECT_STREQ(e.what(), "dependency cycle: a -> b -> a");
    }
    EXPECT_THROW(c->read(b), rx::ProviderCycleError) << "kept as the error of what was building";
    try {
        (void)c->read(self);
        ADD_FAILURE() << "a cycle should throw";
    } catch (const rx::ProviderCycleError& e) {
        EXPECT_STREQ(e.what(), "dependency cycle: self -> self");
    }
    EXPECT_EQ(c->read(fine), 1);
}

// ---- auto-dispose ----------------------------------------------------------

TEST_F(RxTest, AutoDisposeDropsAValueAtTheEndOfTheTurnUnlessWatchedAgain)
{
    // Having no observers does not end a value at once; it is dropped at the flush if it still has
    // none by then. That is why closing one listener and adding another within a turn keeps the
    // second build.
    int builds = 0;
    QStringList log;
    const rx::Provider<int> temp{[&](rx::Ref& ref) {
                                     ++builds;
                                     ref.onDispose([&] { log << "disposed"; });
                                     return builds;
                                 },
                                 rx::AutoDispose, "temp"};
    auto c = makeContainer();

    // Read without watching: gone at the end of the turn.
    EXPECT_EQ(c->read(temp), 1);
    EXPECT_TRUE(c->exists(temp));
    scheduler.flush();
    EXPECT_FALSE(c->exists(temp));
    EXPECT_EQ(log, QStringList{"disposed"});

    // Listener closed and a new one added in the same turn: kept.
    auto first = c->listen(temp, [](const int*, const int&) {});
    first.close();
    auto second = c->listen(temp, [](const int*, const int&) {});
    scheduler.flush();
    EXPECT_TRUE(c->exists(temp));
    EXPECT_EQ(builds, 2);

    second.close();
    EXPECT_TRUE(c->exists(temp)) << "disposal waits for the end of the turn";
    scheduler.flush();
    EXPECT_FALSE(c->exists(temp));
    EXPECT_EQ(log, (QStringList{"disposed", "disposed"}));
}

// Closing the only listener of outer removes it at the flush, which takes away the last watcher of
// inner, so both go in the same flush, with the dependent first.
TEST_F(RxTest, AutoDisposeFollowsTheChainOfWatchers)
{
    QStringList log;
    const rx::Provider<int> inner{[&](rx::Ref& ref) {
                                      ref.onDispose([&] { log << "inner"; });
                                      return 1;
                                  },
                                  rx::AutoDispose};
    const rx::Provider<int> outer{[&](rx::Ref& ref) {
                                      ref.onDispose([&] { log << "outer"; });
                                      return ref.watch(inner) + 1;
                                  },
                                  rx::AutoDispose};
    // Declared without AutoDispose, so it stays after a plain read, and because it watches inner,
    // inner stays too.
    const rx::Provider<int> keeper{[&](rx::Ref& ref) { return ref.watch(inner); }};
    auto c = makeContainer();
    {
        auto sub = c->listen(outer, [](const int*, const int&) {});
        scheduler.flush();
        EXPECT_TRUE(c->exists(inner)) << "watched by outer";
    }
    scheduler.flush();
    EXPECT_EQ(log, (QStringList{"outer", "inner"}));
    EXPECT_FALSE(c->exists(inner));

    (void)c->read(keeper); // a kept-alive provider keeps what it watches
    scheduler.flush();
    EXPECT_TRUE(c->exists(inner));
}

// The flush finds each provider both waiting for a rebuild and without observers. Disposal has to
// win and must also take it out of the rebuild queue and off source's list of dependents.
TEST_F(RxTest, AutoDisposeNeverFreesAProviderQueuedInTheSameTurn)
{
    // One turn: a screen leaves, another arrives, the provider is invalidated
    // and that screen leaves too.
    int builds = 0;
    QStringList log;
    const rx::StateProvider<int> source{[](rx::Ref&) { return 1; }, "source"};
    const rx::Provider<int> shown{[&](rx::Ref& ref) {
                                      ++builds;
                                      ref.onDispose([&] { log << "disposed"; });
                                      return ref.watch(source) * 10;
                                  },
                                  rx::AutoDispose, "shown"};
    const rx::ProviderFamily<int, int> member{[&](rx::Ref& ref, const int& k) { return ref.watch(source) + k; },
                                              rx::AutoDispose, "member"};
    auto c = makeContainer();
    {
        auto first = c->listen(shown, [](const int*, const int&) {});
        auto firstMember = c->listen(member(7), [](const int*, const int&) {});
        scheduler.flush();
    }
    // Subscribes again before the next flush, so the value survives the first listener leaving and
    // there is still only one build.
    auto second = c->listen(shown, [](const int*, const int&) {});
    auto secondMember = c->listen(member(7), [](const int*, const int&) {});
    c->invalidate(shown);
    c->invalidate(member);
    second.close();
    secondMember.close();
    scheduler.flush();

    EXPECT_FALSE(c->exists(shown));
    EXPECT_FALSE(c->exists(member(7)));
    EXPECT_EQ(log, QStringList{"disposed"});
    c->set(source, 2); // would reach a freed dependent
    scheduler.flush();
    // Builds again from the new source: 2 * 10 = 20 here and 2 + 7 = 9 for the family member. This
    // is the second run of the builder for shown.
    EXPECT_EQ(c->read(shown), 20);
    EXPECT_EQ(c->read(member(7)), 9);
    EXPECT_EQ(builds, 2) << "rebuilt on the next read, not while it was being disposed";
}

// Members are disposed one by one: a was only read and goes at the flush, while b has a listener
// and keeps its first build. Reading a again runs its builder a second time.
TEST_F(RxTest, DisposedFamilyMemberFreesItsKeyAndBuildsAfreshWhenReadAgain)
{
    std::map<QString, int> builds;
    const rx::ProviderFamily<QString, QString> detail{[&](rx::Ref&, const QString& id) {
                                                          ++builds[id];
                                                          return u"detail of "_s + id;
                                                      },
                                                      rx::AutoDispose, "detail"};
    auto c = makeContainer();
    auto kept = c->listen(detail(u"b"_s), [](const QString*, const QString&) {});
    EXPECT_EQ(c->read(detail(u"a"_s)), u"detail of a"_s);

    scheduler.flush();
    EXPECT_FALSE(c->exists(detail(u"a"_s)));
    EXPECT_TRUE(c->exists(detail(u"b"_s)));

    EXPECT_EQ(c->read(detail(u"a"_s)), u"detail of a"_s);
    EXPECT_EQ(builds[u"a"_s], 2);
    EXPECT_EQ(builds[u"b"_s], 1);
}

// ---- overrides and containers ----------------------------------------------

TEST_F(RxTest, OverridePrecedence)
{
    // Each tier stands for one place a value can come from, so the result of a read shows which
    // override was used.
    enum class Tier { Declared, Family, Member, Value };
    const rx::Provider<int> plain{[](rx::Ref&) { return 1; }};
    const rx::ProviderFamily<Tier, int> tiered{[](rx::Ref&, const int&) { return Tier::Declared; }};
    // Replaces the builder for every key of the family, while the override below applies to key 2
    // alone.
    auto family = rx::overrideWith(tiered, [](rx::Ref&, const int&) { return Tier::Family; });
    auto member = rx::overrideWith(tiered(2), [](rx::Ref&) { return Tier::Member; });

    // One row of the table: the overrides to install and the results expected from plain and from
    // family keys 1 and 2. In "member beats family" the family override is listed last and still
    // loses for key 2, so a more specific override wins over a later one.
    struct Case {
        const char* what;
        std::vector<rx::Override> overrides;
        int plain;
        Tier one, two;
    };
    const std::vector<Case> cases = {
        {"no override", {}, 1, Tier::Declared, Tier::Declared},
        {"value", {rx::overrideWithValue(plain, 5)}, 5, Tier::Declared, Tier::Declared},
        {"builder", {rx::overrideWith(plain, [](rx::Ref&) { return 6; })}, 6, Tier::Declared, Tier::Declared},
        {"later wins", {rx::overrideWithValue(plain, 5), rx::overrideWithValue(plain, 7)}, 7, Tier::Declared,
         Tier::Declared},
        {"family", {family}, 1, Tier::Family, Tier::Family},
        {"member beats family", {member, family}, 1, Tier::Family, Tier::Member},
        {"member value", {rx::overrideWithValue(tiered(1), Tier::Value)}, 1, Tier::Value, Tier::Declared},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // Passes a copy of the row's overrides, since makeContainer takes the vector by value and
        // the table is const.
        auto c = makeContainer(tc.overrides);
        EXPECT_EQ(c->read(plain), tc.plain);
        EXPECT_EQ(c->read(tiered(1)), tc.one);
        EXPECT_EQ(c->read(tiered(2)), tc.two);
    }
}

// Uses the same provider objects in two containers. The declarations hold no values, so state,
// service instances and listeners belong to each container alone.
TEST_F(RxTest, TwoContainersAreIndependent)
{
    QStringList log;
    const rx::StateProvider<bool> unlocked{[](rx::Ref&) { return false; }, "isUnlockedProvider"};
    const rx::NotifierProvider<CounterService> counter{
        [&](rx::Ref& ref) { return std::make_unique<CounterService>(ref, log); }};
    auto mainWindow = makeContainer();
    auto qa = makeContainer({rx::overrideWithValue(unlocked, true)});
    int mainCalls = 0;
    auto sub = mainWindow->listen(unlocked, [&](const bool*, const bool&) { ++mainCalls; });

    // The override only gave the starting value, so a StateProvider that was overridden with true
    // can still be set to false.
    qa->set(unlocked, false);
    qa->notifier(counter).set(4);
    mainWindow->set(unlocked, true);

    EXPECT_TRUE(mainWindow->read(unlocked));
    EXPECT_FALSE(qa->read(unlocked));
    EXPECT_EQ(mainWindow->read(counter), 0);
    EXPECT_EQ(qa->read(counter), 4);
    EXPECT_EQ(mainCalls, 1);
    EXPECT_NE(&mainWindow->notifier(counter), &qa->notifier(counter));
}

// Providers end in the reverse of the order in which their builds finished, so whatever a provider
// watches is still there while it is being disposed. For top, middle and base that means top ends
// first and base last.
TEST_F(RxTest, DestructionDisposesNewestFirstAndLeavesSubscriptionsInert)
{
    QStringList log;
    // Makes a builder that logs the given name when it ends. Only the pointer is stored, so the
    // name must outlive the provider, as a string literal does.
    auto logged = [&log](const char* name) {
        return [&log, name](rx::Ref& ref) {
            ref.onDispose([&log, name] { log << QString::fromLatin1(name) + u" end"_s; });
            return 0;
        };
    };
    const rx::Provider<int> base{logged("base")};
    const rx::Provider<int> middle{[&](rx::Ref& ref) {
        // Registered before base is watched, yet base still counts as older, because the order
        // follows finished builds. Within one build the callbacks also run newest first, so the
        // one registered second logs before this one.
        ref.onDispose([&] { log << "middle end (second)"; });
        ref.onDispose([&] { log << "middle end (first)"; });
        return ref.watch(base);
    }};
    const rx::Provider<int> top{[&](rx::Ref& ref) {
        ref.onDispose([&] { log << "top end"; });
        return ref.watch(middle);
    }};
    const rx::Provider<int> later{logged("later")};
    const rx::NotifierProvider<CounterService> counter{
        [&](rx::Ref& ref) { return std::make_unique<CounterService>(ref, log); }};

    auto c = makeContainer();
    (void)c->read(top); // finished in the order base, middle, top
    (void)c->read(counter);
    (void)c->read(later);
    // Kept past the container's life to check that a subscription notices its container is gone.
    rx::Subscription outliving = c->listen(top, [](const int*, const int&) {});
    c.reset();

    EXPECT_EQ(log, (QStringList{"later end", "disposed at 0", "destroyed", "top end", "middle end (first)",
                                "middle end (second)", "base end"}));
    EXPECT_FALSE(outliving.isActive());
    outliving.close(); // harmless after the container
}

} // namespace
