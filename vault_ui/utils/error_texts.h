#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace pelmora::ui {

// The text form of a caught error, as the user-facing rules read it: the
// vault core's "FfiError.<case>(…)", an authentication failure's message,
// "FileSystemException…" for file errors, "PlatformException(…)" for a host
// channel, and "Exception: <message>" for any other exception.
QString errorTextForm(std::exception_ptr error);

// The one line a screen shows for a caught error. Known vault-core cases and
// phrases become fixed explanations; anything else is the error's own text,
// shortened and prefixed with `context`. In the interface language (that of
// `ctx`, else the application's); Chinese when there is neither. Under
// Chinese a reason in English is composed from its known form or left out,
// and a fixed context id is named in Chinese. A thrown text (QString,
// std::string, const char*) is returned as it is.
QString friendlyError(std::exception_ptr error, const QString& context = {}, const QWidget* ctx = nullptr);

// The same rules applied to an error's text form.
QString friendlyErrorText(const QString& textForm, const QString& context = {}, const QWidget* ctx = nullptr);

// The words of a helper tool that failed (the command-line tool setting up a
// host): as they are, but under Chinese composed from their known forms, or
// only that `context` failed.
QString toolFailureText(const QString& words, const QString& context, const QWidget* ctx);

} // namespace pelmora::ui
