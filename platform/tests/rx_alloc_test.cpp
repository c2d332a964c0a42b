// Reading a value that already exists must not allocate: screens read
// providers on every paint. This binary counts every global allocation.
#include "platform/rx/rx.h"

#include "platform/clock/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace Qt::StringLiterals;

namespace {
// Atomic because operator new may be called from any thread. Relaxed order is enough, since the
// counter guards no other data.
std::atomic<long> allocations{0};
}

// Replaces the global operator new for the whole binary, library code included. malloc may return
// null for size 0, so one byte is requested instead and null then means that memory ran out.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Must release with free, because the replaced operator new takes its memory from malloc.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
// The library's nothrow form (std::stable_sort's buffer) must pair with the
// delete above, or a sanitizer sees new and free mixed.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace pelmora;

namespace {

struct Items : rx::Notifier<QStringList> {
    explicit Items(rx::Ref& ref) : Notifier(ref, {u"a"_s, u"b"_s}) {}
};

TEST(RxAllocation, ReadingExistingValuesDoesNotAllocate)
{
    const rx::StateProvider<int> count{[](rx::Ref&) { return 2; }};
    const rx::Provider<QString> label{[&](rx::Ref& ref) { return QString::number(ref.watch(count)); }};
    const rx::NotifierProvider<Items> items{[](rx::Ref& ref) { return std::make_unique<Items>(ref); }};
    const rx::FutureProvider<int> info{[](rx::Ref&) -> QCoro::Task<int> { co_return 1; }};
    const rx::ProviderFamily<int, QString> byId{[](rx::Ref&, const QString& id) { return int(id.size()); }};
    const rx::ProviderFamily<int, int> byNumber{[](rx::Ref&, const int& n) { return n * 2; }};
    // Auto-dispose, so it needs the subscription kept below; without an observer it could be
    // dropped and built anew, which would allocate.
    const rx::Provider<int> temp{[](rx::Ref&) { return 3; }, rx::AutoDispose};

    platform::VirtualScheduler scheduler;
    rx::Container c(scheduler);
    // Made once outside the measured loop, because building the string may itself allocate.
    const QString id = u"item-1"_s;
    auto keep = c.listen(temp, [](const int*, const int&) {});
    auto read = [&] {
        // With count at 2 the terms are 2 + 1 + 2 + 1 + 6 + 8 + 3 + 2 + 1 = 26. With count at 5
        // the label is still one character long, so the sum grows by just 3, to 29.
        long sum = c.read(count) + c.read(label).size() + c.read(items).size() + c.read(info).value() +
                   c.read(byId(id)) + c.read(byNumber(4)) + c.read(temp) + long(c.notifier(items).state().size()) +
                   long(c.exists(byId(id)));
        return sum;
    };
    const long expected = read();
    c.set(count, 5); // recomputed, then read again below
    // This read absorbs the recomputation caused by the set, so that the loop below meets values
    // that already exist.
    const long changed = read();

    const long before = allocations.load();
    long total = 0;
    for (int i = 0; i < 1000; ++i)
        total += read();
    const long after = allocations.load();

    EXPECT_EQ(after - before, 0);
    // Shows that the loop really read the current values: 1000 rounds of 29 each.
    EXPECT_EQ(total, 1000 * changed);
    EXPECT_EQ(changed, expected + 3);
}

TEST(RxAllocation, CreatingAndChangingValuesIsCounted)
{
    // The counter itself works: building a new member and setting a value allocate.
    const rx::StateProvider<int> count{[](rx::Ref&) { return 2; }};
    const rx::ProviderFamily<int, int> byNumber{[](rx::Ref&, const int& n) { return n * 2; }};
    platform::VirtualScheduler scheduler;
    rx::Container c(scheduler);
    (void)c.read(count);

    long before = allocations.load();
    // The member for 21 does not exist yet, so this read has to build it.
    EXPECT_EQ(c.read(byNumber(21)), 42);
    EXPECT_GT(allocations.load() - before, 0);

    before = allocations.load();
    c.set(count, 3);
    EXPECT_GT(allocations.load() - before, 0);
}

} // namespace
