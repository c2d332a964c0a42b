#pragma once

#include <QString>

namespace pelmora::host {

// One argument of a desktop entry's Exec key: quoted when it holds a
// reserved character, then escaped as a string value ("%" doubled).
QString desktopExecArgument(const QString& argument);

} // namespace pelmora::host
