/*
 * Implements the non-template parts of Container, Ref and Subscription as thin forwarders to a
 * ContainerImpl. Container holds that object through a shared pointer, while a Subscription must
 * lock its own handle before use and so can outlive the container. A Ref works only during the
 * build it was made for.
 */
#include "platform/rx/container.h"

#include "platform/rx/detail/container_impl.h"
#include "platform/rx/ref.h"

#include <utility>

namespace pelmora::rx {

QString ProviderBase::debugName() const
{
    if (name_)
        return QString::fromUtf8(name_);
    // The fallback name is the provider's address in hex, so it can differ between runs.
    return QStringLiteral("provider@0x%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

Container::Container(platform::Scheduler& scheduler, std::vector<Override> overrides)
    : impl_(std::make_shared<detail::ContainerImpl>(*this, scheduler, std::move(overrides)))
{
}

Container::~Container()
{
    // Disposal runs while impl_ is still set, so callbacks that come back through this Container
    // find it.
    impl_->disposeAll();
    impl_.reset();
}

platform::Scheduler& Container::scheduler()
{
    return impl_->scheduler();
}

void Container::setErrorSink(std::function<void(const QString&)> sink)
{
    impl_->setErrorSink(std::move(sink));
}

// Ref

detail::ContainerImpl& Ref::impl() const
{
    if (!container_)
        throw ProviderDisposedError("this Ref belongs to a build that has ended (the provider was rebuilt or disposed)");
    return *container_;
}

detail::ElementBase& Ref::self() const
{
    // Called for its check alone: it throws once the build has ended, before element_ is
    // dereferenced.
    impl();
    return *element_;
}

void Ref::onDispose(std::function<void()> callback)
{
    impl().addOnDispose(self(), std::move(callback));
}

void Ref::invalidateSelf()
{
    impl().invalidate(self());
}

Container& Ref::container()
{
    return impl().owner();
}

platform::Scheduler& Ref::scheduler()
{
    return impl().scheduler();
}

// Subscription

Subscription::Subscription(Subscription&& other) noexcept
    : container_(std::move(other.container_)),
      element_(std::exchange(other.element_, nullptr)),
      node_(std::exchange(other.node_, nullptr))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    // Without this test, self-assignment would close the very subscription it should keep.
    if (this != &other) {
        close();
        container_ = std::move(other.container_);
        element_ = std::exchange(other.element_, nullptr);
        node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
}

void Subscription::close()
{
    if (!node_)
        return;
    // Both pointers are cleared before the call out, so a nested or repeated close() returns at
    // once.
    detail::ListenerNode* node = std::exchange(node_, nullptr);
    detail::ElementBase* element = std::exchange(element_, nullptr);
    // When the lock fails the container is gone, and the element pointer is not touched.
    if (auto c = container_.lock())
        c->removeListener(*element, node);
    container_.reset();
}

} // namespace pelmora::rx
