/*
 * Runs browser sign-ins for the cloud drives and turns the code each yields into a sealed grant.
 * start registers a flow under its provider, and wait sleeps on changed_ until that flow ends. The
 * code comes in either on a listener's thread through onRedirect or from the application through
 * submitCode; both mark the flow as exchanging, release mutex_ for the network call in exchange,
 * then lock again and check that the flow was not cancelled meanwhile. mutex_ guards flows_ and
 * the phase, grant and error of the flows in it. openGrant later recovers the token with the same
 * key.
 */
#include "vault_core/sync/oauth/oauth_flows.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/sync/http.h"
#include "vault_core/sync/oauth/loopback_listener.h"
#include "vault_core/sync/oauth/pkce.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace pelmora::core::sync::oauth {

namespace {

constexpr char kGrantPrefix[] = "pmgrant1.";

// A flow starts pending and becomes exchanging while its code is traded, which keeps a second code
// or redirect out. The last three values end a wait. Cancelling leaves done untouched, so a waiter
// that has not woken yet still gets its grant.
enum class Phase { pending, exchanging, done, failed, cancelled };

// The provider is part of the associated data, so a grant sealed for "dropbox" does not open as
// one for "onedrive".
std::string grantAd(const std::string& provider) { return aead::withNul({"pelmora/oauth-grant/v1", provider}); }

// The address as given, once it passed the check every server address does.
std::string checkedEndpoint(const std::string& url, const char* field)
{
    checkServerUrl(url, field);
    return url;
}

// The scheme of the application's own links, as a redirect address may use it.
constexpr char kLinkScheme[] = "pelmora:";

CoreError notPending(const std::string& provider)
{
    return CoreError::invalidInput<R::signInNotPending>(provider);
}

constexpr char kPageDone[] = "<!doctype html><meta charset=utf-8><title>Pelmora</title>"
                             "<p>Signed in. You can close this window and return to Pelmora.</p>";
constexpr char kPageRefused[] = "<!doctype html><meta charset=utf-8><title>Pelmora</title>"
                                "<p>This sign-in could not be verified. Start it again from Pelmora.</p>";
constexpr char kPageFailed[] = "<!doctype html><meta charset=utf-8><title>Pelmora</title>"
                               "<p>Sign-in failed. Start it again from Pelmora.</p>";
constexpr char kPageCancelled[] = "<!doctype html><meta charset=utf-8><title>Pelmora</title>"
                                  "<p>Sign-in cancelled. You can close this window.</p>";

} // namespace

// Shared between the map and the calls working on it, so a waiter can still read the outcome after
// the flow has left the map. The settings are a snapshot taken at start: the exchange uses the
// same endpoints and client id as the address that was opened.
struct OauthFlows::Flow {
    std::uint64_t id = 0;
    ProviderSettings settings;
    SecretBytes verifier;
    std::string state;
    std::string redirectUri;
    std::string listenPath;
    Phase phase = Phase::pending;
    std::string grant;
    std::exception_ptr error;
    // Destroyed only outside the flows' mutex: its thread may be waiting on it.
    std::unique_ptr<LoopbackListener> listener;
};

std::string encodeToken(const Token& token)
{
    nlohmann::json j;
    j["accessToken"] = token.accessToken.str();
    j["expiresAt"] = token.expiresAt;
    return j.dump();
}

// Parse errors, a missing accessToken and a value of the wrong type all end in the catch and count
// as no token, as does an empty accessToken. A missing expiresAt reads as 0.
std::optional<Token> decodeToken(const std::string& text)
{
    try {
        auto j = nlohmann::json::parse(text);
        Token t;
        t.accessToken = SecretBytes(j.at("accessToken").get<std::string>());
        t.expiresAt = j.value("expiresAt", std::int64_t{0});
        // The JSON tree holds its own copy of the token, which has to be wiped separately from the
        // SecretBytes.
        if (auto it = j.find("accessToken"); it != j.end())
            wipe(it->get_ref<std::string&>());
        if (t.accessToken.empty())
            return std::nullopt;
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The grant key is drawn afresh for each object, so grants do not outlast the object that made
// them.
OauthFlows::OauthFlows(SettingsSource settings, Clock clock, std::chrono::milliseconds waitBound)
    : settings_(std::move(settings)), clock_(std::move(clock)), waitBound_(waitBound), grantKey_(SecureKey::random())
{
}

// The listeners' callbacks use this object's mutex and map, so the listeners are dropped here,
// before any member is destroyed.
OauthFlows::~OauthFlows() { cancelAll(); }

std::string OauthFlows::start(const std::string& provider)
{
    // Settings are read and checked before anything changes: if this throws, an earlier flow of
    // the provider keeps running.
    const ProviderSettings s = settings_(provider);
    if (s.clientId.empty())
        throw CoreError::invalidInput<R::signInNotSetUp>(provider, clientIdSetting(provider));
    checkedEndpoint(s.authorizeUrl, "authorizeUrl");
    checkedEndpoint(s.tokenUrl, "tokenUrl");

    auto flow = std::make_shared<Flow>();
    flow->settings = s;
    flow->verifier = makeVerifier();
    flow->state = makeState();
    {
        // The id tells this flow from a later one of the same provider. Counting starts at 1
        // because takeFlow reads 0 as "whichever flow is there".
        std::lock_guard lock(mutex_);
        flow->id = nextId_++;
    }
    // The earlier flow goes first: its listener may hold the port this one needs.
    cancel(provider);
    // A registered loopback address keeps its port and path; without one the
    // system picks the port.
    const std::optional<LoopbackAddress> fixed = loopbackAddress(s.redirectUri);
    if (s.redirectUri.empty() || fixed) {
        // The callback runs on the listener's thread and captures plain copies. It finds the flow
        // through provider and id, since a captured pointer to the flow would make flow and
        // listener own each other.
        const std::uint64_t id = flow->id;
        flow->listenPath = fixed ? fixed->path : "/oauth/" + provider;
        const std::string path = flow->listenPath;
        flow->listener = std::make_unique<LoopbackListener>(
            [this, provider, id, path](const std::string& target) {
                LoopbackReply reply;
                reply.page = onRedirect(provider, id, path, target, reply.status);
                return reply;
            },
            fixed ? fixed->port : 0);
        // The port is read back from the listener, as the system may have picked it. The same
        // string goes into the exchange later, where the service compares it with the one in the
        // authorisation address.
        flow->redirectUri = "http://127.0.0.1:" + std::to_string(flow->listener->port()) + flow->listenPath;
    } else {
        flow->redirectUri = s.redirectUri;
    }

    // A configured address may already carry a query: "/authorize" is continued with "?",
    // "/authorize?a=b" with "&".
    std::string url = s.authorizeUrl + (s.authorizeUrl.find('?') == std::string::npos ? "?" : "&");
    url += "response_type=code&client_id=" + percentEncode(s.clientId) +
           "&redirect_uri=" + percentEncode(flow->redirectUri) + "&state=" + percentEncode(flow->state) +
           "&code_challenge=" + s256Challenge(flow->verifier.str()) + "&code_challenge_method=S256";
    if (!s.scope.empty())
        url += "&scope=" + percentEncode(s.scope);

    // Another start may have registered a flow since the cancel above. It is cancelled too, and
    // held here so that its listener is stopped after the mutex is released.
    std::shared_ptr<Flow> earlier;
    {
        std::lock_guard lock(mutex_);
        earlier = std::exchange(flows_[provider], flow);
        if (earlier && earlier->phase != Phase::done)
            earlier->phase = Phase::cancelled;
    }
    changed_.notify_all();
    return url;
}

// Several callers may wait for the same flow: each holds its own reference and reads the same
// outcome. A flow that ended before the call is reported at once, as long as it is still in the
// map.
std::string OauthFlows::wait(const std::string& provider)
{
    std::shared_ptr<Flow> flow; // outlives the lock: dropping it may stop a listener
    std::unique_lock lock(mutex_);
    const auto it = flows_.find(provider);
    if (it == flows_.end())
        throw notPending(provider);
    flow = it->second;
    // changed_ is shared by the flows of all providers, so a wake-up may concern another flow; the
    // predicate looks at this one alone.
    const auto ended = [&] {
        return flow->phase == Phase::done || flow->phase == Phase::failed || flow->phase == Phase::cancelled;
    };
    const bool finished = changed_.wait_until(lock, std::chrono::steady_clock::now() + waitBound_, ended);
    // The map may hold a newer flow by now, so the entry is erased only if it is still the one
    // waited for.
    const auto forget = [&] {
        if (auto at = flows_.find(provider); at != flows_.end() && at->second == flow)
            flows_.erase(at);
    };
    if (!finished) {
        // Marking the flow, beyond removing it, makes a submitCode in the middle of its exchange
        // discard the result, and wakes other waiters with a cancellation.
        flow->phase = Phase::cancelled;
        forget();
        lock.unlock();
        changed_.notify_all();
        throw CoreError::invalidInput<R::signInTimedOut>(provider);
    }
    forget();
    switch (flow->phase) {
    case Phase::done: {
        std::string grant = flow->grant;
        return grant;
    }
    case Phase::failed: std::rethrow_exception(flow->error);
    default: throw CoreError::invalidInput<R::signInCancelled>(provider);
    }
}

// Call with mutex_ held; the caller must change the phase under that same lock, or two callbacks
// could both pass the pending check.
std::shared_ptr<OauthFlows::Flow> OauthFlows::linkedFlow(const std::string& provider, const std::string& state)
{
    const auto it = flows_.find(provider);
    if (it == flows_.end() || it->second->phase != Phase::pending)
        throw notPending(provider);
    const Flow& flow = *it->second;
    // A flow that redirects to its loopback listener takes no link callback:
    // a link anyone can open would otherwise stand in for the browser.
    const bool viaLink = !flow.listener && flow.redirectUri.starts_with(kLinkScheme);
    if (!viaLink || state.empty() || !sameText(state, flow.state))
        throw CoreError::invalidInput<R::signInLinkForeign>(provider);
    return it->second;
}

// Unlike a failed exchange in submitCode, this ends the flow for good: waiters wake and rethrow
// the stored error.
void OauthFlows::failFromLink(const std::string& provider, const std::string& state)
{
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Flow> flow = linkedFlow(provider, state);
        flow->phase = Phase::failed;
        flow->error = std::make_exception_ptr(
            CoreError::invalidInput<R::signInCancelledInBrowser>(provider));
    }
    changed_.notify_all();
}

// The grant goes both to the caller and into the flow, so a concurrent wait returns it as well.
// The flow pointer is declared before the lock and so is released after it, which keeps a possible
// last release outside the mutex.
std::string OauthFlows::submitCode(const std::string& provider, const std::string& code, const std::string& state)
{
    if (code.empty())
        throw CoreError::invalidInput<R::settingCode>();
    std::shared_ptr<Flow> flow;
    std::unique_lock lock(mutex_);
    flow = linkedFlow(provider, state);
    // The phase claims the flow, then everything the exchange needs is copied. The mutex is free
    // during the network call, so cancel and the other providers are not held up by a slow
    // service.
    flow->phase = Phase::exchanging;
    const ProviderSettings settings = flow->settings;
    SecretBytes verifier(std::string(flow->verifier.str()));
    const std::string redirect = flow->redirectUri;
    lock.unlock();

    std::string grant;
    try {
        grant = exchange(settings, code, verifier.str(), redirect);
    } catch (...) {
        // Whoever sent this code, the real redirect may still come.
        lock.lock();
        // A flow cancelled during the exchange must stay cancelled; without the check it would be
        // revived as pending. Waiters are not notified, since nothing has ended.
        if (flow->phase == Phase::exchanging)
            flow->phase = Phase::pending;
        throw;
    }
    lock.lock();
    // A cancel, a replacement or a timed-out wait got in during the exchange: the new grant is
    // dropped.
    if (flow->phase != Phase::exchanging)
        throw CoreError::invalidInput<R::signInCancelled>(provider);
    flow->phase = Phase::done;
    flow->grant = grant;
    lock.unlock();
    changed_.notify_all();
    return grant;
}

// Runs on the listener's thread and returns the page for the browser, with its HTTP status in
// status. Failures of the exchange are stored in the flow for wait to rethrow and do not leave
// through the listener.
std::string OauthFlows::onRedirect(const std::string& provider, std::uint64_t flowId, const std::string& path,
                                   const std::string& target, int& status)
{
    // Browsers also ask for things such as a favicon; those get a 404 without touching the flow.
    if (targetPath(target) != path) {
        status = 404;
        return "<!doctype html><title>Pelmora</title><p>Not found.</p>";
    }
    std::unique_lock lock(mutex_);
    const auto it = flows_.find(provider);
    const std::optional<std::string> state = queryValue(target, "state");
    if (it == flows_.end() || it->second->id != flowId || it->second->phase != Phase::pending || !state ||
        !sameText(*state, it->second->state)) {
        // Not this flow's redirect: refused, and the flow stays as it was.
        status = 400;
        return kPageRefused;
    }
    Flow& flow = *it->second;
    // Looked at after the state has matched, so an error parameter with a foreign state cannot end
    // the flow.
    if (queryValue(target, "error")) {
        flow.phase = Phase::failed;
        flow.error = std::make_exception_ptr(
            CoreError::invalidInput<R::signInCancelledInBrowser>(provider));
        lock.unlock();
        changed_.notify_all();
        status = 200;
        return kPageCancelled;
    }
    std::optional<std::string> code = queryValue(target, "code");
    if (!code || code->empty()) {
        status = 400;
        return kPageRefused;
    }
    flow.phase = Phase::exchanging;
    // Copies, because the flow may be taken out of the map while the mutex is free; the reference
    // above is not used after the unlock.
    const ProviderSettings settings = flow.settings;
    SecretBytes verifier(std::string(flow.verifier.str()));
    const std::string redirect = flow.redirectUri;
    lock.unlock();

    std::string grant;
    std::exception_ptr error;
    try {
        grant = exchange(settings, *code, verifier.str(), redirect);
    } catch (...) {
        error = std::current_exception();
    }
    wipe(*code);
    lock.lock();
    // The flow may have been replaced or cancelled meanwhile; the map still
    // owns it (this thread is its listener's), so look it up again.
    const auto again = flows_.find(provider);
    if (again == flows_.end() || again->second->id != flowId || again->second->phase != Phase::exchanging) {
        status = 400;
        return kPageRefused;
    }
    // On failure grant is still empty and error is set, on success the reverse; wait picks by
    // phase.
    again->second->phase = error ? Phase::failed : Phase::done;
    again->second->grant = grant;
    again->second->error = error;
    lock.unlock();
    changed_.notify_all();
    status = error ? 400 : 200;
    return error ? kPageFailed : kPageDone;
}

// Trades the code for a token and returns it sealed. It touches no flow and must be called without
// mutex_, as it blocks on the network. Request body, reply and plain token text are wiped on the
// way out because they hold the code, the verifier or the token.
std::string OauthFlows::exchange(const ProviderSettings& s, const std::string& code, const std::string& verifier,
                                 const std::string& redirectUri)
{
    std::string body = "grant_type=authorization_code&code=" + percentEncode(code) +
                       "&redirect_uri=" + percentEncode(redirectUri) + "&client_id=" + percentEncode(s.clientId) +
                       "&code_verifier=" + percentEncode(verifier);
    Http http(Http::Auth{});
    HttpResponse r;
    try {
        r = http.send("POST", checkedEndpoint(s.tokenUrl, "tokenUrl"), body,
                      {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"});
    } catch (...) {
        wipe(body);
        throw;
    }
    wipe(body);
    if (r.status == 400 || r.status == 401) {
        wipe(r.body);
        // A code from another flow, a wrong verifier, a used or expired code.
        throw CoreError::invalidCredentials();
    }
    if (r.status != 200) {
        wipe(r.body);
        throw CoreError::io<R::signInHttpFailed>(s.provider, std::to_string(r.status));
    }
    Token token;
    try {
        auto j = nlohmann::json::parse(r.body);
        wipe(r.body);
        auto& access = j.at("access_token").get_ref<std::string&>();
        token.accessToken = SecretBytes(std::string(access));
        wipe(access);
        // expires_in counts seconds while the clock counts milliseconds: 3600 becomes now +
        // 3600000. A missing, non-integer, zero or negative value leaves expiresAt at 0, meaning
        // unknown.
        if (auto e = j.find("expires_in"); e != j.end() && e->is_number_integer() && e->get<std::int64_t>() > 0)
            token.expiresAt = clock_() + e->get<std::int64_t>() * 1000;
    } catch (const std::exception&) {
        // When parse itself threw, the wipe after it was skipped, so the reply is cleared here.
        wipe(r.body);
        throw CoreError::io<R::signInAnswerUnexpected>(s.provider);
    }
    if (token.accessToken.empty())
        throw CoreError::io<R::signInAnswerUnexpected>(s.provider);
    std::string plain = encodeToken(token);
    const std::string sealed = aead::seal(grantKey_, plain, grantAd(s.provider));
    wipe(plain);
    return kGrantPrefix + base64Url(sealed);
}

// Anything that is not a grant of this object and provider gives none: a wrong prefix, bad base64,
// a failed decryption, or contents that are no token.
std::optional<Token> OauthFlows::openGrant(const std::string& provider, const std::string& grant) const
{
    if (!grant.starts_with(kGrantPrefix))
        return std::nullopt;
    // sizeof counts the terminating NUL, so 1 is taken off: 10 - 1 skips the nine characters of
    // the prefix.
    const std::optional<std::string> sealed = fromBase64Url(std::string_view(grant).substr(sizeof kGrantPrefix - 1));
    if (!sealed)
        return std::nullopt;
    try {
        SecretBytes plain = aead::open(grantKey_, *sealed, grantAd(provider), "sign-in grant");
        return decodeToken(plain.str());
    } catch (const CoreError&) {
        return std::nullopt;
    }
}

// Removes the flow from the map and hands it to the caller, who must release it after the mutex is
// free, since that may stop a listener. An id of 0 matches any flow.
std::shared_ptr<OauthFlows::Flow> OauthFlows::takeFlow(const std::string& provider, std::uint64_t id) noexcept
{
    std::lock_guard lock(mutex_);
    const auto it = flows_.find(provider);
    if (it == flows_.end() || (id != 0 && it->second->id != id))
        return nullptr;
    std::shared_ptr<Flow> flow = std::move(it->second);
    flows_.erase(it);
    if (flow->phase != Phase::done)
        flow->phase = Phase::cancelled;
    return flow;
}

void OauthFlows::cancel(const std::string& provider) noexcept
{
    std::shared_ptr<Flow> flow = takeFlow(provider, 0);
    changed_.notify_all();
    flow.reset(); // outside the mutex: stops its listener
}

// The whole map is swapped out under the lock and cleared after it, because a listener thread
// being stopped may still need the mutex to finish onRedirect.
void OauthFlows::cancelAll() noexcept
{
    std::map<std::string, std::shared_ptr<Flow>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(flows_);
        for (auto& [name, flow] : all)
            if (flow->phase != Phase::done)
                flow->phase = Phase::cancelled;
    }
    changed_.notify_all();
    all.clear();
}

} // namespace pelmora::core::sync::oauth
