#pragma once

#include "design_system/components/zavix_toast.h"

#include <QString>

class QWidget;

namespace pelmora::ui {

// The outcome toasts every screen shows; screens call these, never the toast
// manager, so the tones stay the same everywhere.

// Success tone, check glyph, two seconds.
void showSuccessToast(QWidget* ctx, const QString& message);
// Danger tone and the alert glyph: something the user asked for did not happen.
void showFailureToast(QWidget* ctx, const QString& message);
// Warning tone and the alert glyph: nothing went wrong, but nothing was done
// either ("nothing to copy").
void showWarningToast(QWidget* ctx, const QString& message);

enum class ToastKind { success, failure, warning };
// What each helper hands the toast manager.
ToastOptions toastOptionsFor(ToastKind kind);

} // namespace pelmora::ui
