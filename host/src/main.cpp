// The pelmora executable: the Linux host application.
#include "pelmora_version.h"
#include "platform/channels/method_channel.h"
#include "host/linux_host.h"
#include "host/process_hardening.h"
#include "host/startup_texts.h"
#include "design_system/theme/fonts.h"
#include "vault_core/assembly/vault_core.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Ends the vault core while the application object still lives: its workers
// are joined here, not during static destruction, and nothing is posted to
// the event loop once it is gone.
struct CoreShutdown {
    ~CoreShutdown() { pelmora::core::shutdownProcessCore(); }
};

} // namespace

int main(int argc, char** argv)
{
    // Before anything can hold a secret.
    const QStringList notHardened = pelmora::host::hardenProcess();

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pelmora %s\n", PELMORA_VERSION);
            return 0;
        }
    }

    // One core per data directory: a second copy stops before it opens anything.
    try {
        if (!pelmora::core::processCore().session().claimDataDirectory()) {
            for (const auto locale : {pelmora::AppLocale::en, pelmora::AppLocale::zh})
                std::fprintf(stderr, "%s\n", pelmora::host::dataDirectoryInUseText(locale).toUtf8().constData());
            return 1;
        }
    } catch (const std::exception& e) {
        // Every call into the core reports this again; the window still opens.
        std::fprintf(stderr, "[Pelmora] the data directory cannot be locked: %s\n", e.what());
    }

    QApplication app(argc, argv);
    for (const QString& failure : notHardened)
        qWarning().noquote() << "[Pelmora] process not hardened:" << failure;
    const CoreShutdown coreShutdown;
    QApplication::setApplicationName(QStringLiteral("pelmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelmora"));
    QApplication::setOrganizationDomain(QStringLiteral("lumotek.cn"));
    QApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));

    for (const QString& missing : pelmora::ds::registerFonts())
        qWarning().noquote() << "[Pelmora] font not loaded:" << missing;

    pelmora::channels::ChannelHub hub;
    pelmora::host::LinuxHost host(hub);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelmora"));
    window.resize(1180, 760);
    window.show();
    return app.exec();
}
