// A generator service whose replies the test hands out, in any order; or,
// with `immediate` set, one that answers every request at once with it
// (refused while `fail` is on) and scores every password 0.
#pragma once

#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/common/core_failure.h"
#include "platform/async/completer.h"
#include "vault_ui/generator/generator_settings.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pelmora::ui::testing {

class FakeGenerator final : public PasswordGeneratorService {
public:
    struct Call {
        GeneratorRequest request;
        async::Completer<GeneratedPassword> reply;
    };
    std::vector<Call> calls;
    std::vector<QString> scored;
    std::vector<async::Completer<int>> scores;

    // Requests nobody answered end as failures, so their frames finish
    // (they hold the service, so this cannot wait for the destructor).
    void endAll()
    {
        for (Call& call : calls)
            call.reply.fail(std::make_exception_ptr(std::runtime_error("test over")));
        for (async::Completer<int>& score : scores)
            score.fail(std::make_exception_ptr(std::runtime_error("test over")));
    }

    std::optional<GeneratedPassword> immediate;
    bool fail = false;

    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options) override
    {
        if (immediate)
            co_return answerAtOnce();
        calls.push_back({options, {}});
        async::Completer<GeneratedPassword> reply = calls.back().reply;
        GeneratedPassword out = co_await reply;
        co_return out;
    }
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override
    {
        if (immediate)
            co_return answerAtOnce();
        calls.push_back({options, {}});
        async::Completer<GeneratedPassword> reply = calls.back().reply;
        GeneratedPassword out = co_await reply;
        co_return out;
    }
    QCoro::Task<int> evaluateScore(QString password) override
    {
        if (immediate)
            co_return 0;
        scored.push_back(password);
        scores.emplace_back();
        async::Completer<int> reply = scores.back();
        int out = co_await reply;
        co_return out;
    }

    void answer(size_t i, QString text, int score = 3) { calls.at(i).reply.complete(GeneratedPassword{text, score}); }
    void refuse(size_t i) { calls.at(i).reply.fail(std::make_exception_ptr(std::invalid_argument("refused"))); }
    const PasswordGenOptions& options(size_t i) const { return std::get<PasswordGenOptions>(calls.at(i).request); }

private:
    GeneratedPassword answerAtOnce() const
    {
        if (fail)
            throw CoreFailureError(CoreErrorKind::internal, "no entropy");
        return *immediate;
    }
};

} // namespace pelmora::ui::testing
