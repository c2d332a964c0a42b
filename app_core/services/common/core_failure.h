// A failure of the vault core as the app sees it: its kind, the catalogued
// reason and that reason's arguments. The bridge client maps each core error
// into one once, where it arrives; screens decide by kind and reason, and
// show a text in the person's language made from them, never by reading the
// words.
#pragma once

#include "bridge_wire/reasons/reasons.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelmora {

// The kinds of the core's errors, in the bridge's order.
enum class CoreErrorKind {
    notUnlocked,
    invalidCredentials,
    notFound,
    alreadyExists,
    unsupportedSchema,
    versionConflict,
    corrupted,
    syncConflict,
    invalidInput,
    io,
    internal,
};

struct CoreFailure {
    CoreErrorKind kind = CoreErrorKind::internal;
    // none when the core's words are of no catalogued reason.
    wire::ReasonId reason = wire::ReasonId::none;
    QStringList args;
    // The core's own words, in English: for logs, and shown only where no
    // translation of the reason exists.
    QString words;

    bool is(wire::ReasonId id) const { return reason == id; }
    bool operator==(const CoreFailure&) const = default;
};

// Carried by every exception that stands for a core failure (the bridge's
// error, an authentication failure), alongside its own exception type.
class CoreFailureCarrier {
public:
    explicit CoreFailureCarrier(std::optional<CoreFailure> failure) : failure_(std::move(failure)) {}
    virtual ~CoreFailureCarrier() = default;
    // None when the failure did not come from the core.
    const std::optional<CoreFailure>& coreFailure() const { return failure_; }

private:
    std::optional<CoreFailure> failure_;
};

// A core failure raised on this side of the bridge: by a stand-in of a
// core-backed service or a double of one. It carries its kind as the bridge
// client's error does, and reads like it in logs ("FfiError.io(disk full)").
class CoreFailureError : public std::runtime_error, public CoreFailureCarrier {
public:
    explicit CoreFailureError(CoreErrorKind kind, const std::string& words = {});
};

// The core failure a caught error stands for; none for any other error.
std::optional<CoreFailure> coreFailureOf(const std::exception_ptr& error);

// A failure of a kind from the core's words: the catalogued reason and its
// arguments found again in them.
CoreFailure coreFailureFromWords(CoreErrorKind kind, const std::string& words);

// The kind's name in the bridge's error union ("invalidCredentials").
std::string_view coreErrorKindName(CoreErrorKind kind);

} // namespace pelmora
