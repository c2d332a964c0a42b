// Keeps the process's memory, which holds decrypted items and keys, out of
// core files and away from debuggers running as the same user.
#pragma once

#include <QStringList>

namespace pelmora::host {

// Makes the process non-dumpable (which also refuses same-user ptrace),
// sets a zero core-file limit and a umask that keeps every file it creates
// private. Returns what could not be done, for the log.
QStringList hardenProcess();

} // namespace pelmora::host
