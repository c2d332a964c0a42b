#pragma once

// Small pieces the onboarding and unlock pages share.

#include "design_system/components/zavix_label.h"
#include "design_system/theme/text_styles.h"
#include "platform/async/failure_of.h"
#include "platform/log/logger.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <exception>
#include <memory>

class QWidget;

namespace pelmora::ui {

class AppRouter;

// The window's router, or null when the page is shown outside one (the
// screen renderer); never builds one.
std::shared_ptr<AppRouter> existingRouter(rx::Container& container);
void routerGo(rx::Container& container, const QString& location);
void routerPush(rx::Container& container, const QString& location);

// A wrapping label for text of this system (never rich text).
ZavixLabel* authLabel(const QString& text, ZavixTextStyle style, ZavixColorRole role, QWidget* parent,
                      Qt::Alignment alignment = Qt::AlignLeft);

// Asks, as a danger confirmation over `context`, whether to erase this
// device's account record and vault data; true when the user confirmed.
QCoro::Task<bool> confirmEraseLocalData(QWidget* context, bool zh);
// Erases them. Once they are gone the account, vault and unlock flags fall,
// whether or not the caller still stands. The failure, or null.
QCoro::Task<async::CallFailure> eraseLocalData(rx::Container& container);

// A text style with the size, weight, spacing and line height given.
ZavixTextStyle authStyle(qreal size, int weight, qreal letterSpacing = 0, qreal height = 0);

// The message of the authentication service's published error for a failed
// call, or `fallback` when its state is no error.
QString authFailureText(rx::Container& container, const QWidget* ctx, const QString& operation,
                        const QString& fallback);

// Logs a failure that a page swallows on purpose. Takes the logger, read
// before the awaited call: the call may end after the container has gone.
void logQuietFailure(const log::Logger& logger, const char* what, std::exception_ptr error);

} // namespace pelmora::ui
