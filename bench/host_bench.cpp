// The global shortcut on X11: from a key press to the hotkey event with the
// front-most application captured. Target: under 50 ms. Needs an X display:
//   xvfb-run -a build/ci/bench/pelmora_host_bench
// The press is made by starting xdotool, so the figure includes starting that
// process: an upper bound of the path inside the host.
#include "bench/bench_smoke.h"
#include "host/global_shortcut.h"

#include "platform/testing/wait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

using namespace pelmora;

// A window of ours in front, as a window manager would announce it.
void announceActive(QWidget& window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, reply->atom,
                        XCB_ATOM_WINDOW, 32, 1, &id);
    xcb_flush(c);
    std::free(reply);
}

void BM_KeyPressToHotkeyEvent(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display");
        return;
    }
    QWidget front;
    front.resize(200, 100);
    front.show();
    announceActive(front);

    QVariantMap captured;
    bool fired = false;
    host::GlobalShortcutHost host(host::makeX11KeyGrabber(), [&] {
        captured = host::captureX11FrontmostApp();
        fired = true;
    });
    if (!host.setChoice(HotkeyChoice::cmdBackslash).label) {
        state.SkipWithError("the shortcut could not be grabbed");
        return;
    }
    for (auto _ : state) {
        fired = false;
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"),
                                                            QStringLiteral("0"), QStringLiteral("ctrl+backslash")});
        QElapsedTimer waited;
        waited.start();
        while (!fired && waited.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!fired || captured.value(QStringLiteral("identity")).toString().isEmpty()) {
            state.SkipWithError("no hotkey event with the front-most application");
            break;
        }
    }
}
BENCHMARK(BM_KeyPressToHotkeyEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(::pelmora::bench::iterations(30));

// What starting xdotool alone costs: subtract it from the figure above.
void BM_XdotoolAlone(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("shift")});
        if (!p.waitForFinished(2000)) {
            state.SkipWithError("xdotool did not finish");
            break;
        }
    }
}
BENCHMARK(BM_XdotoolAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(::pelmora::bench::iterations(30));

void BM_CaptureFrontmostApp(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display");
        return;
    }
    QWidget front;
    front.resize(200, 100);
    front.show();
    announceActive(front);
    for (auto _ : state)
        benchmark::DoNotOptimize(host::captureX11FrontmostApp());
}
BENCHMARK(BM_CaptureFrontmostApp)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
