// Texts the application shows when it cannot start, in both interface
// languages.
#pragma once

#include "app_core/services/settings/setting_values.h"

#include <QString>

namespace pelmora::host {

// Another copy of the application (or a tool) already owns the data directory.
QString dataDirectoryInUseText(AppLocale locale);

} // namespace pelmora::host
