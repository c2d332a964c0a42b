#pragma once

#include "platform/rx/provider.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace pelmora::rx {

namespace detail {
// Hands a notifier's new state to its element (defined with the container).
void publishNotifierState(ElementBase* element, std::shared_ptr<const void> state, bool silent);
} // namespace detail

// A service object that holds a state, created by a NotifierProvider. Watching
// the provider yields the state; setState tells every listener and dependent,
// even when the new state equals the old one (the service decides what a
// change is). The notifier lives until its provider is rebuilt or disposed.
template<class S>
class Notifier {
public:
    using State = S;

    virtual ~Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    const S& state() const { return *state_; }

    // Expires when this notifier is destroyed: asynchronous work started by
    // the notifier checks it after each co_await before touching the notifier.
    std::weak_ptr<const void> lifetime() const { return alive_; }

protected:
    explicit Notifier(Ref& ref, S initial = S()) : ref_(&ref), state_(std::make_shared<const S>(std::move(initial)))
    {
    }
    // A notifier made outside a provider (tests); ref() throws until a
    // provider adopts it.
    explicit Notifier(S initial = S()) : state_(std::make_shared<const S>(std::move(initial))) {}

    // Always notifies listeners and dependents, even when equal.
    void setState(S next)
    {
        state_ = std::make_shared<const S>(std::move(next));
        detail::publishNotifierState(element_, state_, false);
    }
    // Changes the state and notifies no one; dependents see it when they next rebuild.
    void setStateSilently(S next)
    {
        state_ = std::make_shared<const S>(std::move(next));
        detail::publishNotifierState(element_, state_, true);
    }

    // Reads, watches and listens to other providers; onDispose. Valid for the
    // notifier's whole life, but not inside its destructor.
    Ref& ref() const
    {
        if (!ref_)
            throw std::logic_error("this notifier does not belong to a provider");
        return *ref_;
    }

private:
    template<class>
    friend class detail::NotifierElement;

    void adopt(Ref& ref, detail::ElementBase* element)
    {
        ref_ = &ref;
        element_ = element;
    }
    const std::shared_ptr<const S>& statePointer() const { return state_; }

    Ref* ref_ = nullptr;
    detail::ElementBase* element_ = nullptr;
    std::shared_ptr<const S> state_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

} // namespace pelmora::rx
