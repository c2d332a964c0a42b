// The item editor and the generator over the real vault core: opening an
// existing item in the editor with 10 000 items loaded, until its detail has
// filled the form; and a generator setting change until the new value shows.
#include "bench/bench_smoke.h"
#include "bench/bench_support.h"

#include "pelmora/services/ffi_password_tools.h"
#include "pelmora/services/ffi_vault_service.h"

#include "vault_ui/generator/password_generator_panel.h"
#include "vault_ui/vault/edit/item_edit_page.h"

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_slider.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/theme/theme.h"
#include "platform/clock/scheduler.h"
#include "platform/testing/wait.h"
#include "vault_core/assembly/vault_core.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/tests/core_call.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace pelmora;
namespace ops = pelmora::wire::ops;
namespace pt = pelmora::testing;

const int kEditorBenchItems = int(::pelmora::bench::size(10'000));

template<class Op, class... A>
typename Op::Result editorBenchCall(const A&... args)
{
    return core::testing::callCore<Op>(core::processCore(), args...);
}

// Runs the event loop until the condition holds, waking as soon as an event
// (a reply from the core) arrives. False after ten seconds.
bool editorBenchWaitUntil(const std::function<bool()>& done)
{
    QTimer wake;  // keeps the wait from sleeping through a missed wake-up
    wake.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > 10'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A vault of 10 000 logins in the real core, listed by the real vault service,
// and a window to show screens in.
struct EditorBenchFixture {
    QTemporaryDir dir;
    bridge::ZavixBridge bridge;
    platform::QtScheduler scheduler;
    std::unique_ptr<rx::Container> container;
    FfiVaultService* service = nullptr;
    Theme theme{ZavixBrightness::light};
    QWidget window;

    explicit EditorBenchFixture(int items)
    {
        core::SessionConfig config;
        config.dataDir = dir.path().toStdString();
        config.kdfParams = core::kdf::Params{1, 8192};
        core::processCore().reconfigure(config);
        editorBenchCall<ops::SetActiveVault>(std::string("default"));
        editorBenchCall<ops::CreateVault>(std::string("benchmark master password"), wire::Reserved{});
        for (int i = 0; i < items; ++i) {
            wire::ItemInput in;
            const std::string n = std::to_string(i);
            in.title = "Site " + n;
            in.subtitle = "user" + n + "@example.com";
            in.tags = {"work"};
            in.body = wire::ItemBodyDto::Login{"user" + n + "@example.com", "pw-" + n,
                                               {wire::LoginUrlDto{"https://site" + n + ".example"}},
                                               std::nullopt, "notes " + n};
            in.customFields = {wire::CustomFieldDto{"PIN", "1234", "concealed", 0}};
            editorBenchCall<ops::CreateItem>(in, std::optional<std::string>());
        }
        pt::waitFor(bridge.init(bridge::CoreLibrary::process()));
        const log::Logger quiet(QString(), [](const QString&) {});
        container = std::make_unique<rx::Container>(
            scheduler,
            std::vector<rx::Override>{
                rx::overrideWith(vaultServiceProvider,
                                 [this, quiet](rx::Ref& ref) {
                                     return std::make_unique<FfiVaultService>(ref, bridge, [] {}, [] {}, quiet);
                                 }),
                rx::overrideWithValue(loggerProvider, quiet),
                rx::overrideWithValue(totpServiceProvider,
                                      std::shared_ptr<TotpService>(std::make_shared<FfiTotpService>(bridge))),
                rx::overrideWithValue(passwordGeneratorServiceProvider,
                                      std::shared_ptr<PasswordGeneratorService>(
                                          std::make_shared<FfiPasswordGeneratorService>(bridge))),
                rx::overrideWithValue(clipboardAdapterProvider,
                                      std::shared_ptr<ClipboardAdapter>(std::make_shared<MemoryClipboardAdapter>()))});
        service = &static_cast<FfiVaultService&>(container->notifier(vaultServiceProvider));
        pt::waitFor(service->refresh(), 600'000);
        pt::waitFor(service->whenIdle(), 600'000);
        theme.install(&window);
        window.setLocale(QLocale(QLocale::English));
        window.resize(1000, 760);
        window.show();
        OverlayHost::of(&window)->setAnimationsEnabled(false);
    }
    ~EditorBenchFixture()
    {
        pt::drainEvents();
        container.reset();
        pt::drainEvents();
    }
};

// From the editor being made for an id in the list to its form filled from
// the core's full item and laid out.
void BM_OpenExistingItemInEditor(benchmark::State& state)
{
    EditorBenchFixture f(kEditorBenchItems);
    const VaultItemList items = f.service->items();
    std::size_t next = 0;
    for (auto _ : state) {
        const QString id = items[(next++ * 7919) % items.size()].id();
        auto* page = new ui::ItemEditPage(*f.container, id, ItemKind::login, false, &f.window);
        page->setGeometry(f.window.rect());
        page->show();
        if (!editorBenchWaitUntil([page] { return page->isDetailLoaded(); })) {
            state.SkipWithError("the detail did not arrive");
            break;
        }
        pt::drainEvents(1);  // the layout of the filled form

        state.PauseTiming();
        if (page->passwordText()->text().isEmpty())
            state.SkipWithError("the form was not filled");
        delete page;
        pt::drainEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = double(items.size());
}

// A length step on the slider, as an arrow key, until the panel shows the
// value the core made for the new length.
void BM_GeneratorSettingChangeShown(benchmark::State& state)
{
    EditorBenchFixture f(0);
    ui::PasswordGeneratorPanel panel(*f.container, {}, &f.window);
    panel.setGeometry(10, 10, 520, 420);
    panel.show();
    if (!editorBenchWaitUntil([&panel] { return !panel.output().isEmpty(); })) {
        state.SkipWithError("no first value");
        return;
    }
    panel.slider()->setFocus();
    bool up = true;
    for (auto _ : state) {
        const int length = panel.settings().length + (up ? 1 : -1);
        QTest::keyClick(panel.slider(), up ? Qt::Key_Right : Qt::Key_Left);
        if (!editorBenchWaitUntil([&panel, length] { return panel.output().size() == length; })) {
            state.SkipWithError("the new value did not show");
            break;
        }
        up = !up;
    }
}

} // namespace

BENCHMARK(BM_OpenExistingItemInEditor)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(50));
BENCHMARK(BM_GeneratorSettingChangeShown)->Unit(benchmark::kMillisecond)->Iterations(::pelmora::bench::iterations(200));
