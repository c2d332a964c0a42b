// Drives one container through random sequences of watching, unwatching,
// invalidating, setting and publishing, within turns and across them, and
// checks after every turn that what listeners and screens saw is what a fresh
// read gives, that nobody hears from a closed subscription, and that
// auto-dispose providers are gone exactly when nothing observes them.
// PELMORA_RX_SEED=<n> replays one run.
#include "platform/rx/rx.h"

#include "platform/clock/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Small and portable: the same seed gives the same run everywhere.
class Rng {
public:
    // The + 1 keeps seed 0 from giving state 0, which the shifts and xors in next() would leave at
    // 0 forever.
    explicit Rng(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 11);
    }
    // Gives 0 to n - 1. n must be positive, so callers check that a list is not empty before
    // picking from it.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// Publishes, then touches itself: a notifier destroyed inside setState is a
// use after free here.
class TallyNotifier : public rx::Notifier<int> {
public:
    TallyNotifier(rx::Ref& ref, int initial) : Notifier(ref, initial) {}
    void add(int v)
    {
        setState(state() + v);
        ++published_;
    }

private:
    int published_ = 0;
};

// The order matters: values index entries_, the two state providers come first so that drawing
// from Sum upwards skips them, and the members are consecutive so that id - Member0 is the family
// key.
enum Id { A, B, Sum, Scaled, OnScaled, Member0, Member1, Member2, Tally, TallyPlus, Count };

// Hides the type of a provider behind functions, so that random steps can pick one by number.
struct Entry {
    const char* name;
    bool autoDispose;
    std::function<int(rx::Container&)> read;
    std::function<bool(rx::Container&)> exists;
    std::function<void(rx::Container&)> invalidate;
    std::function<rx::Subscription(rx::Container&, std::function<void(const int*, const int&)>)> listen;
    std::function<int(rx::WatchScope&)> watch;
};

// The functions keep a reference to p, not a copy, so the provider must outlive every call made
// through the entry.
template<class P>
Entry entryFor(const P& p, const char* name, bool autoDispose)
{
    return {name,
            autoDispose,
            [&p](rx::Container& c) { return c.read(p); },
            [&p](rx::Container& c) { return c.exists(p); },
            [&p](rx::Container& c) { c.invalidate(p); },
            [&p](rx::Container& c, std::function<void(const int*, const int&)> f) {
                // The final true asks for the current value right away; check() relies on each
                // listener having seen one.
                return c.listen(p, std::move(f), true);
            },
            [&p](rx::WatchScope& s) { return s.watch(p); }};
}

// What the providers must hold, worked out independently of the container.
struct Model {
    // These start values must match what the builders of a, b and tally give first: 1, 2 and,
    // since tally starts from a, 1.
    int a = 1;
    int b = 2;
    int tally = 1;            // the current notifier's state
    bool tallyReset = false;  // rebuilt (to a) when next read or stabilised

    int value(int id) const
    {
        switch (id) {
        case A:
            return a;
        case B:
            return b;
        case Sum:
            return a + b;
        case Scaled:
            return (a + b) * 3;
        case OnScaled:
            return (a + b) * 3 + 1;
        case Member0:
        case Member1:
        case Member2:
            return a * (id - Member0) + b;
        // With a = 3 and b = 2, Member2 has key 2 and gives 3 * 2 + 2 = 8.
        case Tally:
            return tally;
        case TallyPlus:
            return tally + a + b;
        }
        return 0;
    }
};

// The callback shares open and seen with this object, so a call that comes after the listener is
// erased can still be recognised without touching freed memory. The subscription is the last
// member and thus destroyed first.
struct Listener {
    int id;
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
    std::shared_ptr<std::optional<int>> seen = std::make_shared<std::optional<int>>();
    rx::Subscription subscription;
};

// The scope's callback uses ids and shown through a raw pointer, so scope is declared last and
// destroyed before them. As shown is a map, an id drawn twice takes one place.
struct Screen {
    std::vector<int> ids;
    std::map<int, int> shown;
    std::unique_ptr<rx::WatchScope> scope;
};

// One seeded run. go() creates the providers and then repeats turns of random steps, a flush and a
// check. Each step updates the model along with the container, so the two can be compared when the
// turn ends.
class RandomRun {
public:
    RandomRun(std::uint64_t seed, int turns) : rng_(seed), turns_(turns) {}

    // The providers are locals that the entries and the stored functions refer to, so the
    // container is destroyed before this returns.
    void go()
    {
        const rx::StateProvider<int> a{[](rx::Ref&) { return 1; }, "a"};
        const rx::StateProvider<int> b{[](rx::Ref&) { return 2; }, "b"};
        // The comma operator counts the build before anything is watched, and the sum after it is
        // the result.
        const rx::Provider<int> sum{[&](rx::Ref& ref) { return built(Sum), ref.watch(a) + ref.watch(b); }, "sum"};
        const rx::Provider<int> scaled{[&](rx::Ref& ref) { return built(Scaled), ref.watch(sum) * 3; }, rx::AutoDispose,
                                       "scaled"};
        const rx::Provider<int> onScaled{[&](rx::Ref& ref) { return built(OnScaled), ref.watch(scaled) + 1; },
                                         rx::AutoDispose, "onScaled"};
        const rx::ProviderFamily<int, int> member{[&](rx::Ref& ref, const int& k) {
                                                      built(Member0 + k);
                                                      return ref.watch(a) * k + ref.watch(b);
                                                  },
                                                  rx::AutoDispose, "member"};
        const rx::NotifierProvider<TallyNotifier> tally{[&](rx::Ref& ref) {
                                                            built(Tally);
                                                            return std::make_unique<TallyNotifier>(ref, ref.watch(a));
                                                        },
                                                        "tally"};
        const rx::Provider<int> tallyPlus{[&](rx::Ref& ref) { return built(TallyPlus), ref.watch(tally) + ref.watch(sum); },
                                          rx::AutoDispose, "tallyPlus"};
        const auto m0 = member(0);
        const auto m1 = member(1);
        const auto m2 = member(2);
        // Must follow the order of Id, because entries are looked up by its values.
        entries_ = {entryFor(a, "a", false),          entryFor(b, "b", false),
                    entryFor(sum, "sum", false),      entryFor(scaled, "scaled", true),
                    entryFor(onScaled, "onScaled", true), entryFor(m0, "member(0)", true),
                    entryFor(m1, "member(1)", true),  entryFor(m2, "member(2)", true),
                    entryFor(tally, "tally", false),  entryFor(tallyPlus, "tallyPlus", true)};

        container_ = std::make_unique<rx::Container>(scheduler_);
        // Any error the container reports fails the test, as no step here is meant to cause one.
        container_->setErrorSink([](const QString& line) { ADD_FAILURE() << line.toStdString(); });
        rx::Container& c = *container_;
        (void)c.read(tally);

        setA_ = [&](int v) {
            // Setting an equal value does not rebuild the tally, so the reset is due just when a
            // really changes.
            if (v != model_.a)
                model_.tallyReset = true;
            model_.a = v;
            c.set(a, v);
        };
        setB_ = [&](int v) {
            // The model changes before the container, because set may call listeners that act in
            // turn. If setting 3 makes a listener set 1, the model must end at 1; updated
            // afterwards it would wrongly hold 3.
            model_.b = v;
            c.set(b, v);
        };
        invalidateFamily_ = [&] { c.invalidate(member); };
        notifier_ = [&]() -> TallyNotifier& { return c.notifier(tally); };

        for (int turn = 0; turn < turns_ && !::testing::Test::HasFatalFailure(); ++turn) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            // Caps what listeners may do within a turn, since their actions can notify further
            // listeners and might otherwise go on without end.
            actionBudget_ = 4;
            const int ops = 1 + rng_.below(12);
            for (int i = 0; i < ops; ++i)
                step(c);
            // The flush may rebuild the tally and destroy the notifier, so the raw pointer is not
            // carried over into it.
            held_ = nullptr;
            scheduler_.flush();
            check(c);
        }
        // Subscriptions and scopes are closed while the container still exists. The late calls are
        // compared at the very end, so that calls made during teardown count as well.
        listeners_.clear();
        screens_.clear();
        container_.reset();
        EXPECT_EQ(lateCalls_, 0) << "callbacks after their subscription was closed";
    }

private:
    void built(int id) { ++builds_[id]; }

    void step(rx::Container& c)
    {
        switch (rng_.below(11)) {
        case 0:
        case 1:
            listen(c, rng_.below(Count));
            break;
        case 2:
        case 3:
            if (!listeners_.empty()) {
                const auto it = listeners_.begin() + rng_.below(static_cast<int>(listeners_.size()));
                *(*it)->open = false;
                listeners_.erase(it);
            }
            break;
        case 4:
            openScreen();
            break;
        case 5:
            if (!screens_.empty())
                screens_.erase(screens_.begin() + rng_.below(static_cast<int>(screens_.size())));
            break;
        case 6: {
            // State providers are left out: rebuilding one resets it.
            const int id = Sum + rng_.below(Count - Sum + 1);
            if (id == Count)
                invalidateFamily_();
            else
                invalidateOne(c, id);
            break;
        }
        case 7:
            if (rng_.chance(50))
                setA_(rng_.below(4));
            else
                setB_(rng_.below(4));
            break;
        case 8: {
            // Through the container: a pending rebuild happens first.
            readsNotifier(Tally);
            TallyNotifier& n = notifier_();
            const int v = 1 + rng_.below(3);
            // Added to the model before the notifier publishes, because its listeners may act on
            // the container during add().
            model_.tally += v;
            n.add(v);
            break;
        }
        case 9:
            // A service keeps working with itself after an invalidation.
            if (held_ && !heldLife_.expired()) {
                // The notifier may already be due for a rebuild. Its addition then counts until
                // the rebuild discards it: with a = 2 and a tally of 4, adding 3 gives 7, and the
                // next read gives 2.
                const int v = 1 + rng_.below(3);
                model_.tally += v;
                held_->add(v);
            } else {
                readsNotifier(Tally);
                held_ = &notifier_();
                // Expires when the notifier is destroyed, which tells a later step that held_ may
                // no longer be used.
                heldLife_ = held_->lifetime();
            }
            break;
        case 10: {
            const int id = rng_.below(Count);
            readsNotifier(id);
            (void)entries_[id].read(c);
            break;
        }
        }
    }

    void invalidateOne(rx::Container& c, int id)
    {
        // Just the tally holds state that a rebuild loses. The other providers passed here compute
        // the same value again, so the model needs no change for them.
        if (id == Tally)
            model_.tallyReset = true;
        entries_[id].invalidate(c);
    }

    // Reading the notifier, or what watches it, rebuilds it when it is due.
    // Called before the read: the rebuild notifies listeners, which may act.
    void readsNotifier(int id)
    {
        if ((id == Tally || id == TallyPlus) && model_.tallyReset) {
            model_.tally = model_.a;
            // Cleared before the real rebuild, so that a listener invalidating the tally during it
            // sets the flag again and that request is not lost.
            model_.tallyReset = false;
        }
    }

    void listen(rx::Container& c, int id)
    {
        auto l = std::make_unique<Listener>();
        l->id = id;
        // Some listeners act on the container while it notifies them.
        const int action = rng_.chance(30) ? 1 + rng_.below(3) : 0;
        // Drawn now and not in the callback, so that the number of notifications does not shift
        // the random sequence. The target lies between Sum and TallyPlus, which leaves out the
        // state providers.
        const int target = Sum + rng_.below(Count - Sum);
        const int value = rng_.below(4);
        readsNotifier(id); // before the listener can act
        std::shared_ptr<bool> open = l->open;
        std::shared_ptr<std::optional<int>> seen = l->seen;
        l->subscription = entries_[id].listen(c, [this, &c, open, seen, action, target, value](const int*, const int& next) {
            if (!*open) {
                ++lateCalls_;
                return;
            }
            *seen = next;
            // The value has been recorded by now, so a listener that is out of budget still takes
            // part in the check.
            if (action == 0 || actionBudget_ <= 0)
                return;
            --actionBudget_;
            switch (action) {
            case 1:
                invalidateOne(c, target);
                break;
            case 2:
                setB_(value);
                break;
            case 3:
                invalidateOne(c, Tally);
                break;
            }
        });
        listeners_.push_back(std::move(l));
    }

    void openScreen()
    {
        auto s = std::make_unique<Screen>();
        const int n = 1 + rng_.below(3);
        for (int i = 0; i < n; ++i)
            s->ids.push_back(rng_.below(Count));
        // Stays valid after the move below, since moving the unique_ptr does not move the screen
        // itself.
        Screen* raw = s.get();
        s->scope = std::make_unique<rx::WatchScope>(*container_, [this, raw] {
            for (int id : raw->ids)
                raw->shown[id] = entries_[id].watch(*raw->scope);
        });
        screens_.push_back(std::move(s));
        for (int id : raw->ids)
            readsNotifier(id);
        // Runs only after the scope has been stored, because the callback watches through
        // raw->scope.
        raw->scope->rebuildNow();
    }

    // Tells whether an auto-dispose provider should be alive, judging by the open listeners and
    // screens.
    bool observed(int id) const
    {
        for (const auto& l : listeners_) {
            if (l->id == id)
                return true;
        }
        for (const auto& s : screens_) {
            for (int watched : s->ids) {
                if (watched == id)
                    return true;
            }
        }
        // The one case of an auto-dispose provider watched by another: a screen showing OnScaled
        // keeps Scaled alive too.
        if (id == Scaled)
            return observed(OnScaled);
        return false;
    }

    void check(rx::Container& c)
    {
        // Comes before the reads further down, which create providers that nothing observes and
        // would spoil this comparison.
        for (int id = 0; id < Count; ++id) {
            if (entries_[id].autoDispose) {
                EXPECT_EQ(entries_[id].exists(c), observed(id)) << entries_[id].name << " exists exactly while observed";
            }
        }
        // The flush has already rebuilt an invalidated tally, so the model catches up before the
        // values are compared.
        if (model_.tallyReset) {
            model_.tally = model_.a;
            model_.tallyReset = false;
        }
        for (const auto& l : listeners_) {
            // A fatal failure leaves just this function; the loop in go() then stops through
            // HasFatalFailure.
            ASSERT_TRUE(l->seen->has_value()) << entries_[l->id].name;
            EXPECT_EQ(**l->seen, model_.value(l->id)) << "a listener of " << entries_[l->id].name;
        }
        for (const auto& s : screens_) {
            for (const auto& [id, shown] : s->shown)
                EXPECT_EQ(shown, model_.value(id)) << "a screen watching " << entries_[id].name;
        }
        for (int id = 0; id < Count; ++id) {
            // Both are noted before the read, which changes them. A provider that was gone must be
            // built exactly once by it, not served from an old value.
            const bool existed = entries_[id].exists(c);
            const int before = builds_[id];
            EXPECT_EQ(entries_[id].read(c), model_.value(id)) << "a fresh read of " << entries_[id].name;
            if (!existed && entries_[id].autoDispose) {
                EXPECT_EQ(builds_[id], before + 1) << entries_[id].name << " is rebuilt when read after disposal";
            }
        }
    }

    Rng rng_;
    int turns_;
    // Declared before the container, which uses it, so that it is destroyed after it.
    platform::VirtualScheduler scheduler_;
    std::unique_ptr<rx::Container> container_;
    std::vector<Entry> entries_;
    std::map<int, int> builds_;
    Model model_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Screen>> screens_;
    std::function<void(int)> setA_;
    std::function<void(int)> setB_;
    std::function<void()> invalidateFamily_;
    std::function<TallyNotifier&()> notifier_;
    TallyNotifier* held_ = nullptr;
    std::weak_ptr<const void> heldLife_;
    int actionBudget_ = 0;
    int lateCalls_ = 0;
};

std::uint64_t baseSeed()
{
    // Text that does not start with a number gives seed 0, since strtoull then returns 0.
    if (const char* text = std::getenv("PELMORA_RX_SEED"))
        return std::strtoull(text, nullptr, 10);
    return 20261214;
}

TEST(RxRandomTest, ContainerKeepsItsPromisesUnderRandomUse)
{
    const std::uint64_t base = baseSeed();
    const bool replay = std::getenv("PELMORA_RX_SEED") != nullptr;
    // Replays the given seed alone, or else tries 40 consecutive ones from the base, each with a
    // fresh run of 150 turns.
    for (std::uint64_t seed = base; seed < base + (replay ? 1 : 40); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with PELMORA_RX_SEED=" + std::to_string(seed) + ")");
        RandomRun run(seed, 150);
        run.go();
        if (HasFailure())
            break; // the first failing seed is the one to replay
    }
}

} // namespace
