// Runs helper programs (xclip, xdotool, xprintidle) while our event loop keeps
// turning: the test process may own the selection the helper asks for.
#pragma once

#include "platform/testing/wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::host::testing {

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    bool finished = false;
};

inline ProcessResult runTool(const QString& program, const QStringList& args, int timeoutMs = 5000)
{
    QProcess p;
    p.start(program, args);
    ProcessResult result;
    if (!p.waitForStarted(3000))
        return result;
    p.closeWriteChannel();
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        pelmora::testing::drainEvents(1);
        p.waitForFinished(5);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
        return result;
    }
    result.finished = true;
    result.exitCode = p.exitCode();
    result.out = p.readAllStandardOutput();
    return result;
}

// Why an x11 test cannot run here, or empty when it can.
inline QString x11Unavailable(const QStringList& tools)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return u"DISPLAY is not set; x11 tests run on a display of their own (scripts/run_with_display.sh)"_s;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return u"Qt does not run on xcb here"_s;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + u" is not installed"_s;
    }
    return {};
}

} // namespace pelmora::host::testing
