// Helper of the crash test: writes items without end and prints the id of
// every write the core has answered, until it is killed.
#include "session/session.h"
#include "test_support.h"

#include <cstdio>
#include <string>

using namespace pelmora::core;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Session session(pelmora::core::testing::fastConfig(argv[1]));
    session.unlock(argv[2]);
    auto vault = session.vault(std::nullopt);
    for (int i = 0;; ++i) {
        ItemMeta meta;
        meta.kind = "login";
        meta.title = "item " + std::to_string(i);
        const ItemHeader h = vault->create(meta, std::string(512, static_cast<char>('a' + i % 26)), session.now());
        // Every few writes also change an answered item, so updates are covered too.
        if (i % 3 == 2)
            vault->mutate(h.id, 1u, session.now(), std::string("update"), [](ItemHeader& hh, SecretBytes&) {
                hh.meta.favorite = true;
                return true;
            });
        std::printf("%s %d\n", h.id.c_str(), i % 3 == 2 ? 2 : 1);
        std::fflush(stdout);
    }
}
