#pragma once

#include <memory>

namespace pelmora::rx {

namespace detail {
class ContainerImpl;
class ElementBase;
struct ListenerNode;
} // namespace detail

// A listener registration. Closing it (or destroying it) stops the calls and
// lets an auto-disposing provider go at the end of the turn. It is inert once
// its container is gone. Move-only.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { close(); }

    void close();
    bool isActive() const { return node_ != nullptr && !container_.expired(); }

private:
    friend class detail::ContainerImpl;
    Subscription(std::weak_ptr<detail::ContainerImpl> container, detail::ElementBase* element,
                 detail::ListenerNode* node)
        : container_(std::move(container)), element_(element), node_(node)
    {
    }

    std::weak_ptr<detail::ContainerImpl> container_;
    detail::ElementBase* element_ = nullptr;
    detail::ListenerNode* node_ = nullptr;
};

} // namespace pelmora::rx
