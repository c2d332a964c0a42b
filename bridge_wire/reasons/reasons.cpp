#include "bridge_wire/reasons/reasons.h"

#include <array>

namespace pelmora::wire {

namespace {

constexpr std::string_view kNames[] = {
    "none",
#define PELMORA_REASON_NAME(id, wording) #id,
    PELMORA_REASONS(PELMORA_REASON_NAME)
#undef PELMORA_REASON_NAME
};
static_assert(std::size(kNames) == kReasonCount);

constexpr auto kAll = [] {
    std::array<ReasonId, kReasonCount - 1> all{};
    for (std::size_t i = 1; i < kReasonCount; ++i)
        all[i - 1] = static_cast<ReasonId>(i);
    return all;
}();

std::size_t indexOf(ReasonId id)
{
    const auto i = static_cast<std::size_t>(id);
    return i < kReasonCount ? i : 0;
}

// A wording cut into its fixed runs and argument slots: "a {x} b" is
// {"a ", " b"}, one more run than slots.
struct Pieces {
    std::vector<std::string_view> fixed;
    std::vector<std::string_view> names;
};

Pieces piecesOf(std::string_view wording)
{
    Pieces p;
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = wording.find('{', from);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = wording.find('}', open);
        if (close == std::string_view::npos)
            break;
        p.fixed.push_back(wording.substr(from, open - from));
        p.names.push_back(wording.substr(open + 1, close - open - 1));
        from = close + 1;
    }
    p.fixed.push_back(wording.substr(from));
    return p;
}

// Core reasons are a line or two; a longer text is not read for one.
constexpr std::size_t kMaxReasonText = 4096;
// The ways of splitting one text a wording may try: enough for any reason,
// and a bound on what a hostile text can cost.
constexpr int kMaxSplits = 256;

// Whether text[at..] is fixed[k], slot, fixed[k+1], … to the end; the slots'
// texts go to args. A slot holds at least one character and ends where a
// copy of the next fixed run begins, the earliest that lets the rest match.
bool matchFrom(const Pieces& p, std::size_t k, std::string_view text, std::size_t at, std::vector<std::string>& args,
               int& splits)
{
    const std::string_view run = p.fixed[k];
    if (text.substr(at, run.size()) != run)
        return false;
    at += run.size();
    if (k + 1 == p.fixed.size())
        return at == text.size();
    const std::string_view next = p.fixed[k + 1];
    if (k + 2 == p.fixed.size()) {
        // The last slot runs to the final fixed run.
        if (text.size() < at + 1 + next.size() || !text.ends_with(next))
            return false;
        args.emplace_back(text.substr(at, text.size() - next.size() - at));
        return true;
    }
    for (std::size_t end = text.find(next, at + 1); end != std::string_view::npos; end = text.find(next, end + 1)) {
        if (++splits > kMaxSplits)
            return false;
        args.emplace_back(text.substr(at, end - at));
        if (matchFrom(p, k + 1, text, end, args, splits))
            return true;
        args.pop_back();
    }
    return false;
}

bool matches(const Pieces& p, std::string_view text, std::vector<std::string>& args)
{
    if (!text.starts_with(p.fixed.front()) || !text.ends_with(p.fixed.back()))
        return false;
    int splits = 0;
    return matchFrom(p, 0, text, 0, args, splits);
}

// Every wording cut once; never changed after.
const std::vector<Pieces>& allPieces()
{
    static const std::vector<Pieces> pieces = [] {
        std::vector<Pieces> all;
        all.reserve(kReasonCount);
        for (std::size_t i = 0; i < kReasonCount; ++i)
            all.push_back(piecesOf(reason_detail::kWordings[i]));
        return all;
    }();
    return pieces;
}

} // namespace

std::string_view reasonName(ReasonId id) { return kNames[indexOf(id)]; }

std::string_view reasonWording(ReasonId id) { return reason_detail::kWordings[indexOf(id)]; }

std::vector<std::string_view> reasonArgumentNames(ReasonId id) { return piecesOf(reasonWording(id)).names; }

std::span<const ReasonId> allReasons() { return kAll; }

std::string Reason::text() const
{
    const Pieces& p = allPieces()[indexOf(id)];
    std::string out(p.fixed[0]);
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        out += i < args.size() ? args[i] : std::string();
        out += p.fixed[i + 1];
    }
    return out;
}

std::optional<Reason> identifyReason(std::string_view text)
{
    if (text.size() > kMaxReasonText)
        return std::nullopt;
    // A reason often carries another's words in an argument ("vault v: item 3
    // is damaged"), and the inner wording then matches the whole text too,
    // its first slot swallowing the outer's words. So a wording counts the
    // characters of its own words, less those its first slot swallows before
    // them, and the highest count is the outer wording.
    std::optional<Reason> best;
    long bestScore = 0;
    for (const ReasonId id : kAll) {
        const Pieces& p = allPieces()[static_cast<std::size_t>(id)];
        std::size_t fixed = 0;
        for (std::string_view run : p.fixed)
            fixed += run.size();
        std::vector<std::string> args;
        if (!matches(p, text, args))
            continue;
        // Where the wording's first words stand in the text: after the
        // arguments of any slots it begins with.
        std::size_t start = 0;
        for (std::size_t k = 0; k < p.fixed.size() && p.fixed[k].empty() && k < args.size(); ++k)
            start += args[k].size();
        const long score = static_cast<long>(fixed) - static_cast<long>(start);
        if (best && score <= bestScore)
            continue;
        best = Reason{id, std::move(args)};
        bestScore = score;
    }
    return best;
}

} // namespace pelmora::wire
