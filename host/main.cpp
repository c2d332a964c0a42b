// The pelmora executable: the Linux host application.
#include "pelmora_version.h"
#include "platform/channels/method_channel.h"
#include "platform/memory/freed_memory.h"
#include "host/compositor.h"
#include "host/deeplink_host.h"
#include "host/linux_host.h"
#include "host/portal_file_dialogs.h"
#include "host/qa_panel_host.h"
#include "host/process_hardening.h"
#include "host/startup_texts.h"
#include "design_system/theme/fonts.h"
#include "design_system/theme/opaque_window.h"
#include "pelmora/app/entry_points.h"
#include "vault_core/assembly/vault_core.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unistd.h>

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
    pelmora::platform::limitRetainedMemory();

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pelmora %s\n", PELMORA_VERSION);
            return 0;
        }
    }

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QStringList links = pelmora::host::DeeplinkHost::linksIn(arguments);
    QString linkSocket;
    try {
        linkSocket = pelmora::host::DeeplinkHost::privateSocketPath(
            QString::fromStdString(pelmora::core::processCore().session().dataDir().string()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Pelmora] links from other launches will not arrive: %s\n", e.what());
    }
    // A link opened while this data directory's instance runs goes to it.
    if (!links.isEmpty() && pelmora::host::DeeplinkHost::forwardToRunning(linkSocket, links))
        return 0;

    // One core per data directory: a second copy stops before it opens anything.
    try {
        if (!pelmora::core::processCore().session().claimDataDirectory()) {
            // The running copy brings its window forward; a launch from a
            // terminal still says why nothing new opened.
            const bool raised = pelmora::host::DeeplinkHost::raiseRunning(linkSocket);
            if (!raised || ::isatty(STDERR_FILENO)) {
                for (const auto locale : {pelmora::AppLocale::en, pelmora::AppLocale::zh})
                    std::fprintf(stderr, "%s\n", pelmora::host::dataDirectoryInUseText(locale).toUtf8().constData());
            }
            return raised ? 0 : 1;
        }
    } catch (const std::exception& e) {
        // Every call into the core reports this again; the window still opens.
        std::fprintf(stderr, "[Pelmora] the data directory cannot be locked: %s\n", e.what());
    }

    pelmora::host::preferPortalFileDialogs();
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
    if (!pelmora::ds::outlinedIconFontLoaded())
        qWarning().noquote() << "[Pelmora] outlined icons are drawn from the filled icon font";

    pelmora::channels::ChannelHub hub;
    pelmora::host::LinuxHost host(hub);
    host.deeplinks().listen(linkSocket);
    for (const QString& link : links)
        host.deeplinks().deliver(link);
    QString notInstalled;
    if (!pelmora::host::DeeplinkHost::installSchemeHandler(QCoreApplication::applicationFilePath(), &notInstalled))
        qWarning().noquote() << "[Pelmora] pelmora: links will not open this application:" << notInstalled;

    pelmora::AppLifecycle lifecycle;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelmora"));
    window.resize(1180, 760);
    host.watchMainWindow(&window, lifecycle);
    // Hidden until the host shows it over the application in front.
    const std::unique_ptr<QWidget> panel = pelmora::host::makeQaPanelWindow();
    // Without a compositor its see-through corners and margins would be black.
    pelmora::setOpaqueWindow(panel.get(), !pelmora::host::compositorRunning());
    host.hostPanel(panel.get(), &window);
    // Until start-up has shown the window it comes forward by itself.
    bool started = false;
    QObject::connect(&host.deeplinks(), &pelmora::host::DeeplinkHost::raiseRequested, &window, [&window, &started] {
        qInfo().noquote() << "[Pelmora] a second launch asks for the window";
        if (!started)
            return;
        if (window.isMinimized())
            window.showNormal();
        window.show();
        window.raise();
        window.activateWindow();
    });

    // Both instances live until the event loop ends, and go before the core.
    const auto shared = std::make_shared<pelmora::ProcessShared>();
    std::unique_ptr<pelmora::UiInstance> mainInstance;
    std::unique_ptr<pelmora::UiInstance> panelInstance;
    auto startInstances = [&]() -> QCoro::Task<> {
        pelmora::EntryContext context;
        context.hub = &hub;
        context.clipboard = QApplication::clipboard();
        context.shared = shared;
        pelmora::EntryContext panelContext = context;
        context.window = &window;
        context.lifecycle = &lifecycle;
        panelContext.window = panel.get();

        QCoro::Task<std::unique_ptr<pelmora::UiInstance>> starting = pelmora::main(context);
        mainInstance = co_await starting;
        if (!mainInstance) {
            qCritical().noquote() << "[Pelmora] start-up failed; see the lines above";
            QCoreApplication::exit(1);
            co_return;
        }
        window.show();
        started = true;
        QCoro::Task<std::unique_ptr<pelmora::UiInstance>> startingPanel = pelmora::qaMain(panelContext);
        panelInstance = co_await startingPanel;
        if (!panelInstance)
            qWarning().noquote() << "[Pelmora][qa] the quick-access panel is not available";
    };
    std::optional<QCoro::Task<>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(startInstances()); });
    const int code = app.exec();
    // In order: the lock the quit started ends, then the instances go, then
    // the core (coreShutdown).
    pelmora::letQuitWorkFinish({mainInstance.get(), panelInstance.get()}, std::chrono::milliseconds(500));
    panelInstance.reset();
    mainInstance.reset();
    return code;
}
