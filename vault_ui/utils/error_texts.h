#pragma once

#include "app_core/services/common/core_failure.h"
#include "app_core/services/tools/tool_run_fault.h"

#include <QString>

#include <exception>

class QWidget;

namespace pelmora::ui {

// What a screen was doing when an error came, for the fixed contexts a
// screen names instead of a word of its own.
enum class ErrorContext {
    none,
    vaultSwitch,
    vaultCreate,
    vaultRename,
    vaultDelete,
    emergencyKit,
    biometric,
    recovery,
    share,
    shareOpen,
    shareImport,
    oauth,
    lan,
    sync,
    update,
    autofill,
    openUrl,
    generate,
    mcpSetup,
    extension,
};

// The context's word in the interface language.
QString contextWord(ErrorContext context, bool zh);

// The text form of a caught error, for logs and for a failure of no known
// kind: the vault core's "FfiError.<case>(…)", an authentication failure's
// message, "FileSystemException…" for file errors, "PlatformException(…)" for
// a host channel, and "Exception: <message>" for any other exception.
QString errorTextForm(std::exception_ptr error);

// The one line a screen shows for a caught error, decided by the error's kind,
// never by its words. A vault-core failure (or an authentication failure) is
// told by its kind and reason id: a fixed explanation, or the reason in the
// interface language. A file error and a failed biometric check have fixed
// texts. Any other error is its own words, shortened and prefixed with
// `context` (a word already in the interface language), in English when that
// is all it says. In the language of `ctx`, else the application's; Chinese
// when there is neither. A thrown text (QString, std::string, const char*) is
// returned as it is.
QString friendlyError(std::exception_ptr error, const QString& context = {}, const QWidget* ctx = nullptr);
QString friendlyError(std::exception_ptr error, ErrorContext context, const QWidget* ctx = nullptr);

// Fails with a text already in the interface language, which friendlyError
// shows as it is.
[[noreturn]] void failWithText(const QString& text);

// Why a sync run failed, for the badge and the sync page: the core's own
// reason in the interface language (the renewal that failed, the listing
// that was too long) rather than the general words of its kind; the fixed
// explanations where there is something to do (sign in again, set sync up);
// friendlyError for anything else.
QString syncFailureText(std::exception_ptr error, const QWidget* ctx);
// The same for a failure of the vault core.
QString friendlyCoreFailure(const CoreFailure& failure, const QString& context, const QWidget* ctx);

// The words of a helper tool that failed (the command-line tool setting up a
// host): as they are under English; under Chinese each line by its reason,
// after `context` when a line is of no known reason. A run that failed before
// the tool could speak (`fault`) reads as that case under Chinese, whatever
// the process said.
QString toolFailureText(const QString& words, ErrorContext context, const QWidget* ctx,
                        ToolRunFault fault = ToolRunFault::none);

} // namespace pelmora::ui
