#include "pelmora/screens/screen_renderer.h"

#include "app_core/services/watchtower/watchtower_service.h"

#include "pelmora/screens/sample_container.h"

#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/overlay_host.h"
#include "design_system/theme/theme.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/container.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/screens/foreign_words.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cstdio>
#include <exception>

namespace pelmora::screens {

namespace {

// The picture is taken once this many rounds of the event loop in a row
// changed nothing, or when the time runs out (a spinner never holds still).
constexpr int kStillRounds = 3;
constexpr int kMinRounds = 5;
constexpr qint64 kSettleLimitMs = 4000;

QImage settle(QWidget& window, platform::VirtualScheduler& scheduler)
{
    QElapsedTimer clock;
    clock.start();
    QImage last;
    int still = 0;
    for (int round = 0;; ++round) {
        // Work posted to the container's scheduler (coalesced rebuilds) runs
        // here; its timers stay where the sample clock stands.
        scheduler.flush();
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        scheduler.flush();
        const QImage now = window.grab().toImage();
        still = (now == last) ? still + 1 : 0;
        last = now;
        if ((round >= kMinRounds && still >= kStillRounds) || clock.elapsed() > kSettleLimitMs)
            return last;
        // Replies from worker threads arrive as queued events.
        QThread::msleep(4);
    }
}

} // namespace

QString Variant::suffix() const
{
    return QStringLiteral("%1-%2%3").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                         zh ? QStringLiteral("zh") : QStringLiteral("en"),
                                         live ? QStringLiteral("-live") : QString());
}

QString renderState(const ui::ScreenState& state, const Variant& variant, const QString& outDir,
                    QStringList* otherLanguage)
{
    const QString name = QStringLiteral("%1-%2-%3").arg(state.screen, state.state, variant.suffix());
    const QString file = QDir(outDir).filePath(name + QStringLiteral(".png"));
    try {
        platform::VirtualScheduler scheduler(kSampleEpochMs);
        const bool builtZh = variant.live ? !variant.zh : variant.zh;
        std::vector<rx::Override> overrides = sampleOverrides(variant.dark, builtZh);
        if (state.overrides)
            for (rx::Override& o : state.overrides())
                overrides.push_back(std::move(o));
        rx::Container container(scheduler, std::move(overrides));
        // The running app keeps the health report while unlocked; so does
        // every picture, and the counts on each screen come from it.
        rx::Subscription health = container.listen(
            watchtowerReportProvider, [](const auto*, const auto&) {}, [](std::exception_ptr) {});
        scheduler.flush();
        Theme theme(variant.dark ? ZavixBrightness::dark : ZavixBrightness::light);
        ui::AppLanguageHold language(builtZh);
        const auto localeOf = [](bool zh) {
            return zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English);
        };
        QImage picture;
        {
            QWidget window;
            window.setAttribute(Qt::WA_DontShowOnScreen);
            window.setLocale(localeOf(builtZh));
            window.setAutoFillBackground(true);
            theme.install(&window);
            window.setFixedSize(state.size);
            auto* overlays = new OverlayHost(&window);
            overlays->setAnimationsEnabled(false);
            overlays->setScheduler(&scheduler);
            window.show();
            ui::ScreenSample sample{container, &window};
            state.build(sample);
            // The builder's widgets were made after install(): hand them the theme.
            theme.install(&window);
            picture = settle(window, scheduler);
            if (variant.live) {
                // The order the running app switches in: setting, language, window.
                container.set(localeProvider, variant.zh ? AppLocale::zh : AppLocale::en);
                language.set(variant.zh);
                window.setLocale(localeOf(variant.zh));
                picture = settle(window, scheduler);
            }
            if (otherLanguage)
                *otherLanguage = variant.zh ? ui::foreignTextsIn(&window) : ui::chineseTextsIn(&window);
            window.close();
        }
        // Let deferred deletions run while the container still stands.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scheduler.flush();
        if (picture.isNull() || !picture.save(file)) {
            std::fprintf(stderr, "pelmora_screens: could not write %s\n", qPrintable(file));
            return {};
        }
        return file;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelmora_screens: %s failed: %s\n", qPrintable(name), e.what());
    } catch (...) {
        std::fprintf(stderr, "pelmora_screens: %s failed\n", qPrintable(name));
    }
    return {};
}

} // namespace pelmora::screens
