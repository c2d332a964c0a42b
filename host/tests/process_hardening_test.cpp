// The process keeps its memory out of core files and from same-user
// debuggers: checked in a forked child, and on the started executable.
#include "host/process_hardening.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "Max core file size        0                    0                    bytes"
bool coreLimitIsZero(const std::string& limits)
{
    std::istringstream lines(limits);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Max core file size", 0) != 0)
            continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return soft == "0" && hard == "0";
    }
    return false;
}

} // namespace

TEST(ProcessHardeningTest, AHardenedProcessIsNotDumpableWritesNoCoreFileAndCreatesPrivateFiles)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::umask(022);
        const bool hardened = pelmora::host::hardenProcess().isEmpty();
        const mode_t mask = ::umask(0);
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        const bool ok = hardened && ::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0
                        && coreLimitIsZero(readFile("/proc/self/limits")) && mask == 077;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcessHardeningTest, TheStartedExecutableHardensItself)
{
    QProcess app;
    // Kept away from the user's own desktop entries and sockets.
    QTemporaryDir runtime, dataHome;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"XDG_DATA_HOME"_s, dataHome.path());
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(PELMORA_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const std::string proc = "/proc/" + std::to_string(app.processId());
    bool limited = false;
    for (int i = 0; i < 100 && !limited; ++i) {
        limited = coreLimitIsZero(readFile(proc + "/limits"));
        if (!limited)
            QThread::msleep(50);
    }
    EXPECT_TRUE(limited) << readFile(proc + "/limits");
    // A process that is not dumpable has its /proc entries owned by root;
    // that shows only when the test itself does not run as root.
    if (::geteuid() != 0) {
        struct stat st{};
        ASSERT_EQ(::stat((proc + "/status").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "still dumpable";
    }
    app.kill();
    app.waitForFinished(10000);
}
