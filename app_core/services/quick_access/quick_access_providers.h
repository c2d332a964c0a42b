#pragma once

#include "app_core/services/quick_access/foreground_app.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

// The application in front when the quick-access panel opened; the panel
// sets it each time the host shows it.
inline const rx::StateProvider<std::optional<ForegroundApp>> qaFrontmostAppProvider{
    [](rx::Ref&) { return std::optional<ForegroundApp>(); }, "qaFrontmostAppProvider"};

// The lower-case host of the front-most browser's active tab; never empty
// when set. Asked again each time the panel opens over a browser.
inline const rx::StateProvider<std::optional<QString>> qaBrowserOriginProvider{
    [](rx::Ref&) { return std::optional<QString>(); }, "qaBrowserOriginProvider"};

// Brings up the main window, on the editor of the item when an id is given.
using OpenMainApp = std::function<QCoro::Task<void>(std::optional<QString> editItemId)>;
// Keeps the panel window on screen (true) or lets it go (false).
using SetPinned = std::function<void(bool pinned)>;

// Empty unless the panel installs them; without a pin function the dialog
// hides its pin control.
inline const rx::Provider<OpenMainApp> qaOpenMainAppProvider{[](rx::Ref&) { return OpenMainApp(); },
                                                             "qaOpenMainAppProvider"};
inline const rx::Provider<SetPinned> qaSetPinnedProvider{[](rx::Ref&) { return SetPinned(); },
                                                         "qaSetPinnedProvider"};

} // namespace pelmora
