#pragma once

#include <QString>

namespace pelmora {

// The data folder the vault core uses: $PELMORA_DATA_DIR, else
// $XDG_DATA_HOME/pelmora, else ~/.local/share/pelmora; cleaned, not created.
QString dataDirectory();

} // namespace pelmora
