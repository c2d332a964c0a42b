#include "pelmora/bridge_generated/zavix_bridge.h"

#include "bridge_wire/content_hash.h"
#include "pelmora/bridge_generated/reply_port.h"

namespace pelmora::bridge {

namespace {

// What the core's VM API initialisation receives; the core does not examine
// the result, and there is no VM behind this client to describe.
struct VmApiData {
    std::uint32_t version;
};
const VmApiData kVmApiData{1};

} // namespace

ZavixBridge::ZavixBridge() = default;
ZavixBridge::~ZavixBridge()
{
    // Taken out first: a call that fails as its port goes finds the bridge
    // closed, not half destroyed.
    std::unique_ptr<ZavixBridgeApi> api = std::move(api_);
    api.reset();
}

std::int32_t ZavixBridge::clientContentHash()
{
    return wire::contentHash();
}

ZavixBridgeApi& ZavixBridge::api()
{
    if (!api_)
        ZavixBridgeApi::throwNotInitialised();
    return *api_;
}

QCoro::Task<void> ZavixBridge::init(CoreLibrary library)
{
    if (api_)
        throw StateError("ZavixBridge must not be initialised twice");
    auto binding = std::make_shared<CoreBinding>(std::move(library));
    const std::int32_t coreHash = binding->contentHash();
    const std::int32_t ownHash = clientContentHash();
    if (coreHash != ownHash)
        throw StateError("bridge content hash mismatch: client " + std::to_string(ownHash) + ", vault core "
                         + std::to_string(coreHash) + "; the client and the vault core are out of sync");
    auto api = std::make_unique<ZavixBridgeApi>(binding);
    binding->storePostFn(ReplyPort::postFunction());
    (void)binding->initVmApi(const_cast<VmApiData*>(&kVmApiData));
    api_ = std::move(api);
    co_return;
}

} // namespace pelmora::bridge
