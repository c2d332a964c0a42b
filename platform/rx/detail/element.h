#pragma once

#include "platform/rx/async_value.h"
#include "platform/rx/errors.h"
#include "platform/rx/notifier.h"
#include "platform/rx/provider.h"

#include "platform/async/completer.h"

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace pelmora::rx::detail {

class ContainerImpl;

// One listener of one element. Nodes are owned by the element and stay put
// while the element fires, so a listener may close itself or others.
struct ListenerNode {
    std::function<void(const void* previous, const void* next)> onChange;
    std::function<void(std::exception_ptr)> onError; // empty: reported to the container's error sink
    std::uint64_t since = 0;                          // notifications after this serial reach it
    bool active = true;
};

// Freshness of an element: Check means something upstream may have changed,
// Dirty that its value must be rebuilt before it is read again.
enum class Freshness : std::uint8_t { Unbuilt, Clean, Check, Dirty };

// Key of a family member, kept by the element so its family can free it.
struct MemberKeyBase {
    virtual ~MemberKeyBase() = default;
};
template<class Arg>
struct MemberKey final : MemberKeyBase {
    explicit MemberKey(Arg a) : arg(std::move(a)) {}
    Arg arg;
};

class FamilyStoreBase;

// The state of one provider in one container. The typed subclasses know how
// to build and compare values; everything else (graph, listeners, lifetime)
// is handled here and in ContainerImpl without templates.
class ElementBase {
public:
    ElementBase() = default;
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;
    virtual ~ElementBase();

    ContainerImpl* container() const { return container_; }
    const void* valuePointer() const { return value_.get(); }
    const std::exception_ptr& error() const { return error_; }
    QString describe() const;

protected:
    // Builds a new value; a throw becomes the element's error.
    virtual std::shared_ptr<const void> build(const std::shared_ptr<Ref>& ref) = 0;
    virtual bool sameValue(const void* a, const void* b) const = 0;
    // A rebuilt notifier is a new service object: always a change.
    virtual bool alwaysNotifyOnRebuild() const { return false; }
    // The current build is over (rebuild, invalidation or disposal).
    virtual void buildEnded() {}
    virtual void invalidated() {}
    virtual void afterBuild() {}
    virtual void disposed() {}

    ContainerImpl* container_ = nullptr;
    bool building_ = false;
    int keepAlive_ = 0; // awaiting callers keep an auto-disposing element

private:
    friend class ContainerImpl;
    friend class FamilyStoreBase;

    struct OwnedListen {
        ElementBase* target;
        ListenerNode* node;
    };

    const ProviderBase* declaration_ = nullptr;
    std::unique_ptr<MemberKeyBase> memberKey_;
    FamilyStoreBase* family_ = nullptr;

    std::shared_ptr<const void> value_;
    std::exception_ptr error_;
    std::shared_ptr<Ref> ref_;

    std::vector<ElementBase*> dependencies_;
    std::vector<ElementBase*> dependents_;
    std::vector<std::unique_ptr<ListenerNode>> listeners_;
    std::vector<OwnedListen> ownedListens_;
    std::vector<std::function<void()>> onDispose_;

    std::uint64_t createdSeq_ = 0;
    // An invalidated element is not rebuilt by stabilisation before this
    // turn of the container (a read still rebuilds it at once).
    std::uint64_t heldUntilTurn_ = 0;
    std::uint64_t visited_ = 0;
    int publishing_ = 0; // inside its notifier's setState
    int liveListeners_ = 0;
    int deadListeners_ = 0;
    int firing_ = 0;
    Freshness freshness_ = Freshness::Unbuilt;
    bool autoDispose_ = false;
    bool disposePending_ = false;
    bool queued_ = false;
    bool invalidatePending_ = false;
};

// Members of one family in one container, found by argument without allocating.
class FamilyStoreBase {
public:
    virtual ~FamilyStoreBase() = default;
    virtual std::unique_ptr<ElementBase> take(ElementBase& element) = 0;
    virtual void collect(std::vector<ElementBase*>& out) const = 0;

protected:
    static const MemberKeyBase& keyOf(const ElementBase& e) { return *e.memberKey_; }
};

template<class Arg>
struct ArgHash {
    std::size_t operator()(const Arg& a) const
    {
        using ::qHash;
        if constexpr (std::is_enum_v<Arg>)
            return qHash(static_cast<std::underlying_type_t<Arg>>(a), std::size_t(0));
        else if constexpr (requires { qHash(a, std::size_t(0)); })
            return qHash(a, std::size_t(0));
        else
            return qHash(a);
    }
};

template<class Arg>
class FamilyStore final : public FamilyStoreBase {
public:
    std::unordered_map<Arg, std::unique_ptr<ElementBase>, ArgHash<Arg>> members;

    std::unique_ptr<ElementBase> take(ElementBase& element) override
    {
        auto it = members.find(static_cast<const MemberKey<Arg>&>(keyOf(element)).arg);
        if (it == members.end())
            return nullptr;
        std::unique_ptr<ElementBase> owned = std::move(it->second);
        members.erase(it);
        return owned;
    }
    void collect(std::vector<ElementBase*>& out) const override
    {
        for (const auto& [arg, element] : members)
            out.push_back(element.get());
    }
};

template<class T>
bool sameAs(const void* a, const void* b)
{
    return valuesEqual(*static_cast<const T*>(a), *static_cast<const T*>(b));
}

// Provider and StateProvider.
template<class T>
class ProviderElement final : public ElementBase {
public:
    using Builder = std::function<T(Ref&)>;
    explicit ProviderElement(std::shared_ptr<const Builder> recipe) : recipe_(std::move(recipe)) {}

    const T& value() const { return *static_cast<const T*>(valuePointer()); }

protected:
    std::shared_ptr<const void> build(const std::shared_ptr<Ref>& ref) override
    {
        return std::shared_ptr<const T>(std::make_shared<T>((*recipe_)(*ref)));
    }
    bool sameValue(const void* a, const void* b) const override { return sameAs<T>(a, b); }

private:
    std::shared_ptr<const Builder> recipe_;
};

template<class N>
class NotifierElement final : public ElementBase {
public:
    using S = typename N::State;
    using Builder = std::function<std::unique_ptr<N>(Ref&)>;
    explicit NotifierElement(std::shared_ptr<const Builder> recipe) : recipe_(std::move(recipe)) {}

    const S& value() const { return *static_cast<const S*>(valuePointer()); }
    N& notifier() const { return *notifier_; }

protected:
    std::shared_ptr<const void> build(const std::shared_ptr<Ref>& ref) override
    {
        std::unique_ptr<N> made = (*recipe_)(*ref);
        if (!made)
            throw std::logic_error(describe().toStdString() + ": the builder returned no notifier");
        Notifier<S>& base = *made;
        base.adopt(*ref, this);
        notifier_ = std::move(made);
        return base.statePointer();
    }
    bool sameValue(const void* a, const void* b) const override { return sameAs<S>(a, b); }
    bool alwaysNotifyOnRebuild() const override { return true; }
    void buildEnded() override { notifier_.reset(); }

private:
    std::shared_ptr<const Builder> recipe_;
    std::unique_ptr<N> notifier_;
};

// Shared helpers of FutureElement (defined with the container).
void publishFutureValue(ElementBase& element, std::shared_ptr<const void> value);
void releaseKeepAlive(ElementBase& element, int count);

template<class T>
class FutureElement final : public ElementBase {
public:
    using Builder = std::function<QCoro::Task<T>(Ref&)>;
    explicit FutureElement(std::shared_ptr<const Builder> recipe) : recipe_(std::move(recipe)) {}

    const AsyncValue<T>& value() const { return *static_cast<const AsyncValue<T>*>(valuePointer()); }

    // A caller awaiting the current build's outcome; it keeps the element alive.
    void addWaiter(async::Completer<T> waiter)
    {
        waiters_.push_back(std::move(waiter));
        ++keepAlive_;
    }

protected:
    std::shared_ptr<const void> build(const std::shared_ptr<Ref>& ref) override
    {
        const std::uint64_t generation = ++generation_;
        settledInBuild_.reset();
        try {
            QCoro::Task<T> task = (*recipe_)(*ref);
            // The driver keeps the Ref and the builder (and what it captured)
            // alive while the task runs; it is detached on purpose.
            drive(std::move(task), alive_, this, generation, ref, recipe_);
        } catch (...) {
            settledInBuild_ = AsyncValue<T>::error(std::current_exception());
        }
        AsyncValue<T> next = settledInBuild_ ? std::move(*settledInBuild_) : AsyncValue<T>::loading();
        settledInBuild_.reset();
        if (valuePointer())
            next = next.copyWithPrevious(value());
        return std::shared_ptr<const AsyncValue<T>>(std::make_shared<AsyncValue<T>>(std::move(next)));
    }
    bool sameValue(const void* a, const void* b) const override { return sameAs<AsyncValue<T>>(a, b); }
    void buildEnded() override { ++generation_; }
    void invalidated() override { ++generation_; }
    void afterBuild() override
    {
        if (!value().isLoading())
            settleWaiters();
    }
    void disposed() override
    {
        failWaiters(std::make_exception_ptr(
            ProviderDisposedError(describe().toStdString() + " was disposed before its value was ready")));
    }

private:
    static QCoro::Task<> drive(QCoro::Task<T> task, std::weak_ptr<const int> alive, FutureElement* self,
                               std::uint64_t generation, std::shared_ptr<Ref> ref,
                               std::shared_ptr<const Builder> recipe)
    {
        std::optional<T> result;
        std::exception_ptr error;
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        // Completions of an older build, or after disposal, are dropped.
        if (alive.expired() || self->generation_ != generation)
            co_return;
        self->settle(result ? AsyncValue<T>::data(std::move(*result)) : AsyncValue<T>::error(error));
        (void)ref;
        (void)recipe;
    }

    void settle(AsyncValue<T> outcome)
    {
        if (building_) {
            settledInBuild_ = std::move(outcome);
            return;
        }
        if (valuePointer())
            outcome = outcome.copyWithPrevious(value());
        publishFutureValue(*this, std::shared_ptr<const AsyncValue<T>>(
                                      std::make_shared<AsyncValue<T>>(std::move(outcome))));
        settleWaiters();
    }

    void settleWaiters()
    {
        // A listener may already have started the next build: its outcome is the one awaited.
        if (waiters_.empty() || value().isLoading())
            return;
        std::vector<async::Completer<T>> waiters = std::move(waiters_);
        waiters_.clear();
        const AsyncValue<T> outcome = value(); // copy: waiters may change the element
        releaseKeepAlive(*this, static_cast<int>(waiters.size()));
        for (auto& w : waiters) {
            if (outcome.hasError())
                w.fail(outcome.error());
            else
                w.complete(*outcome.valueOrNull());
        }
    }

    void failWaiters(std::exception_ptr error)
    {
        std::vector<async::Completer<T>> waiters = std::move(waiters_);
        waiters_.clear();
        keepAlive_ = 0;
        for (auto& w : waiters)
            w.fail(error);
    }

    std::shared_ptr<const Builder> recipe_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    std::uint64_t generation_ = 0;
    std::optional<AsyncValue<T>> settledInBuild_;
    std::vector<async::Completer<T>> waiters_;
};

} // namespace pelmora::rx::detail
