// Helper of the crash test: drives the core through its C entry points, as
// the application does, writing items without end and printing the id and
// version of every write whose reply has arrived, until it is killed. When the
// unlock is refused it prints "refused" and the reason, and exits with 3.
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/test_support.h"

#include "bridge_wire/core_abi.h"
#include "bridge_wire/dispatch.h"
#include "bridge_wire/reply.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// The post function is a plain C pointer; this one-call-at-a-time helper
// keeps the reply it receives here.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::uint8_t> reply;
    bool full = false;
};
Mailbox mailbox;

bool post(int64_t, const PelmoraMessage* message)
{
    std::lock_guard lock(mailbox.mutex);
    mailbox.reply.assign(message->data, message->data + message->len);
    mailbox.full = true;
    mailbox.arrived.notify_one();
    return true;
}

template<class Op, class... A>
typename Op::Result call(std::int64_t port, const A&... args)
{
    const wire::Bytes request = wire::encodeRequest<Op>(args...);
    const auto len = static_cast<int32_t>(request.size());
    uint8_t* vec = pelmora_core_new_byte_vec(len);
    std::memcpy(vec, request.data(), request.size());
    pelmora_core_dispatch(Op::id, port, vec, len, len);
    std::unique_lock lock(mailbox.mutex);
    mailbox.arrived.wait(lock, [] { return mailbox.full; });
    mailbox.full = false;
    return wire::decodeReply<Op>(std::span<const std::uint8_t>(mailbox.reply));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    core::processCore().reconfigure(core::testing::fastConfig(argv[1]));
    pelmora_core_store_post_fn(&post);

    std::int64_t port = 1;
    try {
        call<wire::ops::Unlock>(port++, std::string(argv[2]), wire::Reserved{});
    } catch (const std::exception& e) {
        // Another core owns the directory: say why and stop.
        std::printf("refused %s\n", e.what());
        std::fflush(stdout);
        return 3;
    }
    for (int i = 0;; ++i) {
        wire::ItemInput input;
        input.title = "item " + std::to_string(i);
        input.body = wire::ItemBodyDto::SecureNote{std::string(512, static_cast<char>('a' + i % 26))};
        wire::ItemSummary written = call<wire::ops::CreateItem>(port++, input, wire::OptString{});
        // Every few writes also change an answered item, so updates are covered too.
        if (i % 3 == 2)
            written = call<wire::ops::SetFavorite>(port++, written.id, true, written.version, wire::OptString{});
        std::printf("%s %u\n", written.id.c_str(), written.version);
        std::fflush(stdout);
    }
}
