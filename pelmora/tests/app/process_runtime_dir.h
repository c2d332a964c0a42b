// The runtime directory every test of this executable gives the core. The
// local socket belongs to the process's one core and keeps the directory it
// started in for the rest of the run, so a test that starts it must not give
// it a directory that goes away with that test.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace pelmora::testing {

inline const QString& processRuntimeDir()
{
    static QTemporaryDir runtime;
    static const QString path = [] {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return runtime.path();
    }();
    return path;
}

} // namespace pelmora::testing
