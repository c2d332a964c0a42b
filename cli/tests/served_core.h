// A whole core served on a socket in a private runtime directory, with the
// built pelmora-cli as its native host, for the tool's tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_wire/dispatch.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/tests/core_call.h"
#include "vault_core/tests/fast_config.h"
#include "vault_core/tests/temp_dir.h"

namespace pelmora::cli::testing {

namespace ops = pelmora::wire::ops;
namespace wire = pelmora::wire;
using pelmora::core::testing::callCore;

inline constexpr char kMaster[] = "cli test master password";
inline const std::string kCliPath = PELMORA_CLI_PATH;

class ServedCore {
public:
    // The core's clock: the system's unless given.
    explicit ServedCore(std::function<std::int64_t()> clock = {}) : core(config(dir.path(), std::move(clock))) {
        std::filesystem::create_directories(runtime());
        callCore<ops::CreateVault>(core, std::string(kMaster), wire::Reserved{});
        // The core reads the runtime directory when the socket starts.
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        callCore<ops::StartNativeSocket>(core);
    }

    std::filesystem::path runtime() const { return dir.path() / "runtime"; }
    std::filesystem::path socket() const { return runtime() / "pelmora" / "pelmora.sock"; }

    std::string createLogin(const std::string& title, const std::string& user, const std::string& password,
                            const std::string& url, std::vector<std::string> tags = {}) {
        wire::ItemInput input;
        input.title = title;
        input.tags = std::move(tags);
        input.body = wire::ItemBodyDto::Login{user, password, {{url, wire::UrlMatchModeDto::baseDomain}}, {}, {}};
        return callCore<ops::CreateItem>(core, input, wire::OptString{}).id;
    }

    std::optional<wire::CliConfirmRequest> waitForConfirm(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto request = callCore<ops::PollPendingCliConfirm>(core)) return *request;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& s : callCore<ops::ListItemsAll>(core, wire::ItemFilter{})) {
            if (!s.deletedAt) out.push_back(s.title);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void lock() { callCore<ops::LockVault>(core); }

    pelmora::core::testing::TempDir dir;
    pelmora::core::VaultCore core;

private:
    static pelmora::core::CoreConfig config(const std::filesystem::path& dir, std::function<std::int64_t()> clock) {
        pelmora::core::CoreConfig c{pelmora::core::testing::fastConfig(dir / "data"), 2};
        c.session.clock = std::move(clock);
        c.nativeHost = std::filesystem::path(PELMORA_CLI_PATH);
        return c;
    }
};

}  // namespace pelmora::cli::testing
