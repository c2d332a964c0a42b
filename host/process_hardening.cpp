#include "host/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pelmora::host {

QStringList hardenProcess()
{
    QStringList failures;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        failures << QStringLiteral("non-dumpable: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Files the process creates (its settings, the toolkit's file-dialog
    // history, exports) are the user's alone.
    ::umask(077);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        failures << QStringLiteral("core limit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return failures;
}

} // namespace pelmora::host
