// Where the vault core's six entry points come from. In the application they
// are the symbols of the running process (the core is linked into the host);
// tests hand in functions of their own.
#pragma once

#include "bridge_wire/core_abi.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

namespace pelmora::bridge {

enum class EntryPoint { contentHash, storePostFn, initVmApi, dispatch, newByteVec, resizeByteVec };
inline constexpr int kEntryPointCount = 6;

// The exported name of an entry point (core_abi.h).
const char* symbolName(EntryPoint which);

// The entry points as callables; an empty one is missing.
struct CoreEntryPoints {
    std::function<std::int32_t()> contentHash;
    std::function<void(PelmoraPostFn)> storePostFn;
    std::function<std::intptr_t(void*)> initVmApi;
    std::function<void(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocatedLen,
                       std::int32_t writtenLen)>
        dispatch;
    std::function<std::uint8_t*(std::int32_t len)> newByteVec;
    std::function<std::uint8_t*(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen)> resizeByteVec;
};

// Finds a symbol by name; null when the process has none of that name.
using SymbolResolver = std::function<void*(const char* symbol)>;

class CoreLibrary {
public:
    // The symbols of the running process, found with dlsym(RTLD_DEFAULT, …)
    // unless another resolver is given. Described as "by process()".
    static CoreLibrary process(SymbolResolver resolver = {});
    // Entry points given as functions; an empty one counts as missing.
    static CoreLibrary fromTable(CoreEntryPoints table, std::string description = "by table()");

    const std::string& description() const { return description_; }
    // Fills the entry point `which` of `into`, or leaves it empty when missing.
    void lookUp(EntryPoint which, CoreEntryPoints& into) const { lookUp_(which, into); }

private:
    CoreLibrary(std::string description, std::function<void(EntryPoint, CoreEntryPoints&)> lookUp);

    std::string description_;
    std::function<void(EntryPoint, CoreEntryPoints&)> lookUp_;
};

// The client's binding to the core: each entry point is looked up on its
// first use and that lookup is kept. A missing one fails with ArgumentError
// naming the symbol.
class CoreBinding {
public:
    explicit CoreBinding(CoreLibrary library);

    std::int32_t contentHash();
    void storePostFn(PelmoraPostFn post);
    std::intptr_t initVmApi(void* data);
    void dispatch(std::int32_t funcId, std::int64_t port, std::uint8_t* ptr, std::int32_t allocatedLen,
                  std::int32_t writtenLen);
    std::uint8_t* newByteVec(std::int32_t len);
    std::uint8_t* resizeByteVec(std::uint8_t* ptr, std::int32_t oldLen, std::int32_t newLen);

    // Looks up the dispatcher and the allocation entry, so a call fails before
    // the core allocates a vector nobody could hand back.
    void requireCallEntryPoints();

    const std::string& description() const { return library_.description(); }

private:
    template<class F>
    const F& entry(EntryPoint which, F CoreEntryPoints::*member, bool describeLibrary);

    CoreLibrary library_;
    CoreEntryPoints entries_;
    std::bitset<kEntryPointCount> lookedUp_;
};

} // namespace pelmora::bridge
