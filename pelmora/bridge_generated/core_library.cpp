/*
 * Finds the vault core's entry points and calls through them. A CoreLibrary holds a lookup
 * function, built over a symbol resolver or a given table, that fills one slot of a
 * CoreEntryPoints. CoreBinding's forwarding methods go through entry(), which runs that lookup on
 * first use, keeps the result and throws ArgumentError for an empty slot. The lookup state is
 * plain members without a lock, so first uses must not overlap across threads.
 */
#include "pelmora/bridge_generated/core_library.h"

#include "pelmora/bridge_generated/bridge_errors.h"

#include <dlfcn.h>

namespace pelmora::bridge {

const char* symbolName(EntryPoint which)
{
    switch (which) {
    case EntryPoint::contentHash:
        return PELMORA_SYM_CONTENT_HASH;
    case EntryPoint::storePostFn:
        return PELMORA_SYM_STORE_POST_FN;
    case EntryPoint::initVmApi:
        return PELMORA_SYM_INIT_VM_API;
    case EntryPoint::dispatch:
        return PELMORA_SYM_DISPATCH;
    case EntryPoint::newByteVec:
        return PELMORA_SYM_NEW_BYTE_VEC;
    case EntryPoint::resizeByteVec:
        return PELMORA_SYM_RESIZE_BYTE_VEC;
    }
    // Reached only for a value outside the enum; with no default label, compilers can warn when a
    // new entry point is left out.
    return "";
}

CoreLibrary::CoreLibrary(std::string description, std::function<void(EntryPoint, CoreEntryPoints&)> lookUp)
    : description_(std::move(description)), lookUp_(std::move(lookUp))
{
}

CoreLibrary CoreLibrary::process(SymbolResolver resolver)
{
    // An empty resolver means a search of the symbols already loaded in the process, so no library
    // is opened here.
    if (!resolver)
        resolver = [](const char* symbol) { return ::dlsym(RTLD_DEFAULT, symbol); };
    return CoreLibrary("by process()", [resolver = std::move(resolver)](EntryPoint which, CoreEntryPoints& into) {
        void* symbol = resolver(symbolName(which));
        if (!symbol)
            return;
        switch (which) {
        case EntryPoint::contentHash:
            // decltype borrows the declared signature without evaluating the name, so the cast
            // itself needs no link against the core.
            into.contentHash = reinterpret_cast<decltype(&pelmora_core_content_hash)>(symbol);
            break;
        case EntryPoint::storePostFn:
            into.storePostFn = reinterpret_cast<decltype(&pelmora_core_store_post_fn)>(symbol);
            break;
        case EntryPoint::initVmApi:
            into.initVmApi = reinterpret_cast<decltype(&pelmora_core_init_vm_api)>(symbol);
            break;
        case EntryPoint::dispatch:
            into.dispatch = reinterpret_cast<decltype(&pelmora_core_dispatch)>(symbol);
            break;
        case EntryPoint::newByteVec:
            into.newByteVec = reinterpret_cast<decltype(&pelmora_core_new_byte_vec)>(symbol);
            break;
        case EntryPoint::resizeByteVec:
            into.resizeByteVec = reinterpret_cast<decltype(&pelmora_core_resize_byte_vec)>(symbol);
            break;
        }
    });
}

CoreLibrary CoreLibrary::fromTable(CoreEntryPoints table, std::string description)
{
    // The lambda owns its table, so lookups still work once the caller's copy is gone.
    return CoreLibrary(std::move(description), [table = std::move(table)](EntryPoint which, CoreEntryPoints& into) {
        switch (which) {
        case EntryPoint::contentHash:
            into.contentHash = table.contentHash;
            break;
        case EntryPoint::storePostFn:
            into.storePostFn = table.storePostFn;
            break;
        case EntryPoint::initVmApi:
            into.initVmApi = table.initVmApi;
            break;
        case EntryPoint::dispatch:
            into.dispatch = table.dispatch;
            break;
        case EntryPoint::newByteVec:
            into.newByteVec = table.newByteVec;
            break;
        case EntryPoint::resizeByteVec:
            into.resizeByteVec = table.resizeByteVec;
            break;
        }
    });
}

CoreBinding::CoreBinding(CoreLibrary library) : library_(std::move(library)) {}

// `which` and `member` must name the same entry point: the first selects what is looked up, the
// second what is read back.
template<class F>
const F& CoreBinding::entry(EntryPoint which, F CoreEntryPoints::*member, bool describeLibrary)
{
    // Enum values serve as bit positions, from contentHash at 0 to resizeByteVec at 5, which fits
    // the six bits of lookedUp_.
    const auto index = static_cast<std::size_t>(which);
    if (!lookedUp_[index]) {
        library_.lookUp(which, entries_);
        // Set even when nothing was found, so a missing symbol is not searched for again and each
        // further use throws below.
        lookedUp_[index] = true;
    }
    const F& function = entries_.*member;
    if (!function) {
        std::string message = std::string("vault core entry point not found: ") + symbolName(which);
        // Asked for by contentHash and storePostFn; with process() the message then ends in
        // "(library by process())".
        if (describeLibrary)
            message += " (library " + library_.description() + ")";
        throw ArgumentError(message);
    }
    return function;
}

std::int32_t CoreBinding::contentHash()
{
    return entry(EntryPoint::contentHash, &CoreEntryPoints::contentHash, true)();
}

void CoreBinding::storePostFn(PelmoraPostFn post)
{
    entry(EntryPoint::storePostFn, &CoreEntryPoints::storePostFn, true)(post);
}

std::intptr_t CoreBinding::initVmApi(void* data)
{
    return entry(EntryPoint::initVmApi, &CoreEntryPoints::initVmApi, false)(data);
}

void CoreBinding::dispatch(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocatedLen,
                           std::int32_t writtenLen)
{
    entry(EntryPoint::dispatch, &CoreEntryPoints::dispatch, false)(funcId, port, ptr, allocatedLen, writtenLen);
}

std::uint8_t* CoreBinding::newByteVec(std::int32_t len)
{
    return entry(EntryPoint::newByteVec, &CoreEntryPoints::newByteVec, false)(len);
}

void CoreBinding::requireCallEntryPoints()
{
    (void)entry(EntryPoint::dispatch, &CoreEntryPoints::dispatch, false);
    (void)entry(EntryPoint::newByteVec, &CoreEntryPoints::newByteVec, false);
}

std::uint8_t* CoreBinding::resizeByteVec(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen)
{
    // requireCallEntryPoints does not look this one up, so a missing symbol first shows when a
    // vector is resized.
    return entry(EntryPoint::resizeByteVec, &CoreEntryPoints::resizeByteVec, false)(ptr, oldLen, newLen);
}

} // namespace pelmora::bridge
