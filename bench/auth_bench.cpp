// Onboarding painting: one frame of each introduction illustration, the
// whole cost of a carousel frame (target: under 4 ms each).
#include "vault_ui/auth/intro_page.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace pelmora::ui;

static void BM_IntroHeroFrame(benchmark::State& state)
{
    const int slide = int(state.range(0));
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    QImage canvas(320, 320, QImage::Format_ARGB32_Premultiplied);
    qreal loop = 0;
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        paintIntroHero(p, slide, QRectF(20, 20, 280, 280), 1.0, loop, palette);
        loop = loop >= 0.99 ? 0 : loop + 0.01; // every phase of the loop
    }
}
BENCHMARK(BM_IntroHeroFrame)->DenseRange(0, kIntroSlideCount - 1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
