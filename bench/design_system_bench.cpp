// Painting costs of the design system: the blurred shadows of floating
// cards (with and without the per-component cache), a full repaint of a
// secure field row, and a button repainted deep inside a window (what a
// screen's repaint costs per component).
#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_button.h"
#include "design_system/theme/fonts.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace pelmora;

// The application's fonts, registered once: this file's benchmarks share an
// executable with others that measure without them.
static void designSystemBenchFonts()
{
    static const bool registered = (ds::registerFonts(), true);
    (void)registered;
}

static void BM_DialogShadowUncached(benchmark::State& state)
{
    designSystemBenchFonts();
    QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    const BoxShadow s{QColor::fromRgba(0x80000000), QPointF(0, 8), 24, 0};
    for (auto _ : state) {
        QPainter p(&canvas);
        paintBoxShadow(p, QRectF(190, 180, 420, 240), 14, s);
    }
}
BENCHMARK(BM_DialogShadowUncached);

static void BM_DialogShadowCached(benchmark::State& state)
{
    designSystemBenchFonts();
    QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    const BoxShadow s{QColor::fromRgba(0x80000000), QPointF(0, 8), 24, 0};
    ShadowCache cache;
    for (auto _ : state) {
        QPainter p(&canvas);
        paintBoxShadow(p, QRectF(190, 180, 420, 240), 14, s, &cache);
    }
}
BENCHMARK(BM_DialogShadowCached);

static void BM_SecureFieldRepaint(benchmark::State& state)
{
    designSystemBenchFonts();
    QWidget window;
    Theme theme(ZavixBrightness::dark);
    theme.install(&window);
    SecureFieldOptions o;
    o.label = QStringLiteral("Password");
    o.value = QStringLiteral("Xk9$-2fQ7hP!wZ3mN8r&tY");
    o.secret = true;
    o.monospace = true;
    o.copyable = true;
    auto* field = new SecureField(o, &window);
    field->toggleShown(); // coloured, the costlier path
    field->resize(440, field->heightForWidth(440));
    QImage canvas(field->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        field->render(&canvas);
}
BENCHMARK(BM_SecureFieldRepaint);

static void BM_ButtonRepaintDeepInAWindow(benchmark::State& state)
{
    designSystemBenchFonts();
    QWidget window;
    Theme theme(ZavixBrightness::dark);
    theme.install(&window);
    // Screens nest their rows in a few layers of containers.
    QWidget* parent = &window;
    for (int i = 0; i < 12; ++i)
        parent = new QWidget(parent);
    ZavixButton::Options o;
    o.variant = ZavixButtonVariant::secondary;
    auto* button = new ZavixButton(QStringLiteral("Save"), [] {}, o, parent);
    button->resize(button->sizeHint());
    QImage canvas(button->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        button->render(&canvas);
}
BENCHMARK(BM_ButtonRepaintDeepInAWindow);
