// A scriptable stand-in for the vault core's six entry points, for tests of
// the bridge and of anything built on it. No globals: the entry points are
// functions bound to one FakeCore, handed to the client as a CoreLibrary.
//
//   FakeCore core;
//   ZavixBridge bridge;
//   waitFor(bridge.init(core.library()));
//   core.answers.on<ops::Ping>([](std::string) { return std::string("pong"); });
//   EXPECT_EQ(waitFor(ping(bridge)), "pong");      // answered from a worker thread
//
// Requests the answer table does not handle stay pending until the test
// replies with reply(port, bytes).
#pragma once

#include "pelmora/bridge_generated/core_library.h"
#include "bridge_wire/dispatch.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora::testing {

// The fake's answer table. A test may replace it or add a handler while
// workers still answer earlier requests: each request runs on the table as
// it stood when it was dispatched, so no worker calls a handler being freed.
class AnswerTable {
public:
    AnswerTable() : table_(std::make_shared<const wire::DispatchTable>()) {}
    AnswerTable(const AnswerTable& other) : table_(other.snapshot()) {}
    AnswerTable& operator=(const AnswerTable& other)
    {
        auto taken = other.snapshot();
        std::lock_guard lock(mutex_);
        table_ = std::move(taken);
        return *this;
    }
    AnswerTable& operator=(wire::DispatchTable table)
    {
        auto next = std::make_shared<const wire::DispatchTable>(std::move(table));
        std::lock_guard lock(mutex_);
        table_ = std::move(next);
        return *this;
    }

    template<class Op>
    void on(typename Op::Handler handler)
    {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<wire::DispatchTable>(*table_);
        next->on<Op>(std::move(handler));
        table_ = std::move(next);
    }

    bool handles(std::int32_t id) const { return snapshot()->handles(id); }
    std::shared_ptr<const wire::DispatchTable> snapshot() const
    {
        std::lock_guard lock(mutex_);
        return table_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const wire::DispatchTable> table_;
};

class FakeCore {
public:
    struct Request {
        std::int32_t funcId;
        std::int64_t port;
        wire::Bytes bytes;
        std::int32_t allocated;
        std::int32_t written;
    };

    FakeCore();
    ~FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    // The six entry points bound to this fake; clear one to drop that symbol.
    bridge::CoreEntryPoints entryPoints();
    bridge::CoreLibrary library(std::string description = "by fake()");

    // What the content-hash entry answers.
    std::int32_t contentHash;
    // Handlers answering requests, each on a worker thread as the real core does.
    AnswerTable answers;

    // Posts a reply to a port through the post function the client handed over.
    bool reply(std::int64_t port, const wire::Bytes& bytes);
    // The same, from another thread; returns once posted.
    bool replyFromThread(std::int64_t port, const wire::Bytes& bytes);

    std::vector<Request> requests() const;
    Request lastRequest() const;
    PelmoraPostFn postFunction() const { return post_; }
    int postFunctionStores() const { return postStores_; }
    int vmInitCalls() const { return vmInits_; }
    // Request vectors allocated but not (yet) handed to the dispatcher.
    std::size_t liveVectors() const;

private:
    void dispatch(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocated,
                  std::int32_t written);
    std::uint8_t* allocate(std::int32_t len);
    std::uint8_t* resize(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen);

    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::map<std::uint8_t*, std::int32_t> vectors_;
    std::vector<std::thread> workers_;
    PelmoraPostFn post_ = nullptr;
    int postStores_ = 0;
    int vmInits_ = 0;
};

} // namespace pelmora::testing
