/*
 * Plays the core's side of the bridge in memory: the table it hands out forwards to one object,
 * which tracks request vectors by address, records dispatched requests and posts replies. A vector
 * starts in allocate, may move to a new address in resize and ends in dispatch, which frees it. A
 * request with a handler is answered on a new thread; any other waits for a call to reply. The
 * mutex guards the vectors, the requests and the adding of workers but not the post pointer, so
 * that pointer has to be stored before the first handled dispatch.
 */
#include "pelmora/tests/fake_core.h"

#include "bridge_wire/content_hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelmora::testing {

FakeCore::FakeCore() : contentHash(wire::contentHash()) {}

FakeCore::~FakeCore()
{
    // Workers use this object and its post pointer, so they are joined before any member goes
    // away.
    for (auto& worker : workers_)
        worker.join();
    // What is left here was allocated but never dispatched.
    for (auto& [ptr, len] : vectors_)
        delete[] ptr;
}

bridge::CoreEntryPoints FakeCore::entryPoints()
{
    bridge::CoreEntryPoints table;
    // Reads the member at call time, so a test can still change the hash after taking the table.
    table.contentHash = [this] { return contentHash; };
    table.storePostFn = [this](PelmoraPostFn post) {
        post_ = post;
        ++postStores_;
    };
    table.initVmApi = [this](void* data) {
        EXPECT_NE(data, nullptr);
        ++vmInits_;
        return std::intptr_t{0};
    };
    table.dispatch = [this](std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocated,
                            std::int32_t written) { dispatch(funcId, port, ptr, allocated, written); };
    table.newByteVec = [this](std::int32_t len) { return allocate(len); };
    table.resizeByteVec = [this](std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen) {
        return resize(ptr, oldLen, newLen);
    };
    return table;
}

bridge::CoreLibrary FakeCore::library(std::string description)
{
    return bridge::CoreLibrary::fromTable(entryPoints(), std::move(description));
}

std::uint8_t* FakeCore::allocate(std::int32_t len)
{
    EXPECT_GT(len, 0);
    auto* ptr = new std::uint8_t[static_cast<std::size_t>(len)];
    std::lock_guard lock(mutex_);
    vectors_[ptr] = len;
    return ptr;
}

std::uint8_t* FakeCore::resize(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen)
{
    std::lock_guard lock(mutex_);
    auto found = vectors_.find(ptr);
    EXPECT_NE(found, vectors_.end()) << "resize of a vector the core never allocated";
    // EXPECT_NE lets the function go on, so this return keeps an unknown pointer from reaching the
    // copy and the erase.
    if (found == vectors_.end())
        return nullptr;
    EXPECT_EQ(found->second, oldLen);
    EXPECT_GT(newLen, oldLen);
    auto* grown = new std::uint8_t[static_cast<std::size_t>(newLen)];
    std::memcpy(grown, ptr, static_cast<std::size_t>(oldLen));
    delete[] ptr;
    vectors_.erase(found);
    vectors_[grown] = newLen;
    return grown;
}

void FakeCore::dispatch(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocated,
                        std::int32_t written)
{
    Request request{funcId, port, {}, allocated, written};
    {
        std::lock_guard lock(mutex_);
        auto found = vectors_.find(ptr);
        EXPECT_NE(found, vectors_.end()) << "dispatch of a vector the core never allocated";
        if (found != vectors_.end()) {
            EXPECT_EQ(found->second, allocated) << "allocated length differs from the vector's";
            EXPECT_LE(written, allocated);
            // Only the written part is copied: with 16 bytes allocated and 5 written, the request
            // keeps 5.
            request.bytes.assign(ptr, ptr + written);
            // The core owns the vector now; it frees it.
            delete[] ptr;
            vectors_.erase(found);
        }
        // An unknown vector is recorded too, with empty bytes, so the test still sees the call.
        requests_.push_back(request);
    }
    std::shared_ptr<const wire::DispatchTable> table = answers.snapshot();
    if (table->handles(funcId)) {
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, request, table = std::move(table)] {
            const wire::Bytes reply = table->run(request.funcId, request.bytes);
            // The message only points into reply, which therefore has to live until post_ returns.
            const PelmoraMessage message{reply.data(), static_cast<std::uint32_t>(reply.size())};
            post_(request.port, &message);
        });
    }
}

bool FakeCore::reply(std::int64_t port, const wire::Bytes& bytes)
{
    EXPECT_NE(post_, nullptr) << "no post function handed over";
    if (!post_)
        return false;
    const PelmoraMessage message{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    return post_(port, &message);
}

bool FakeCore::replyFromThread(std::int64_t port, const wire::Bytes& bytes)
{
    bool posted = false;
    std::thread worker([&] { posted = reply(port, bytes); });
    // Joining first makes the captured references valid throughout and posted readable without a
    // lock.
    worker.join();
    return posted;
}

std::vector<FakeCore::Request> FakeCore::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

FakeCore::Request FakeCore::lastRequest() const
{
    std::lock_guard lock(mutex_);
    EXPECT_FALSE(requests_.empty());
    return requests_.empty() ? Request{} : requests_.back();
}

std::size_t FakeCore::liveVectors() const
{
    std::lock_guard lock(mutex_);
    return vectors_.size();
}

} // namespace pelmora::testing
