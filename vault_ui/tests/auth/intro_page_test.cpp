#include "vault_ui/tests/auth/auth_fixture.h"

#include "vault_ui/auth/intro_page.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/interface_language.h"
#include "design_system/theme/theme.h"
#include "platform/testing/virtual_animations.h"

#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <QFontInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

class IntroPageTest : public AuthFixture {
protected:
    IntroPage* open()
    {
        preferences = std::make_shared<PreferencesService>(
            PreferenceStore::openFile(dir.filePath(u"prefs.ini"_s)));
        start({false, false, false, false});
        return page<IntroPage>();
    }
    QTemporaryDir dir;
    // The slides' motion on the fixture's virtual clock.
    pelmora::testing::VirtualAnimations motion{clock};
};

TEST_F(IntroPageTest, NextWalksTheSlidesAndGetStartedRecordsTheIntroduction)
{
    IntroPage* p = open();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(router->location(), u"/intro"_s);
    const QStringList labels{u"Next"_s, u"Next"_s, u"Next"_s,
                             u"Get started"_s};
    for (int i = 0; i < kIntroSlideCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->currentIndex(), i);
        EXPECT_EQ(p->mainButton()->label(), labels[i]);
        EXPECT_EQ(p->skipLink()->isVisible(), i < kIntroSlideCount - 1);
        for (int h = 0; h < kIntroSlideCount; ++h)
            EXPECT_EQ(p->hero(h)->isActive(), h == i) << h;
        if (i < kIntroSlideCount - 1) {
            p->next();
            ASSERT_TRUE(motion.advanceUntil([&] { return p->pagePosition() == i + 1; }, 2000));
        }
    }
    EXPECT_FALSE(preferences->introSeen());
    p->mainButton()->accessiblePress();
    settle();
    EXPECT_TRUE(preferences->introSeen());
    EXPECT_TRUE(flag(introSeenProvider));
    EXPECT_EQ(router->location(), u"/welcome"_s);
}

// The Chinese text of every slide is set in one face per text style, the
// Simplified Chinese one, whether or not a Latin word stands in it.
TEST_F(IntroPageTest, EverySlideSetsItsChineseInOneFace)
{
    setInterfaceLanguage(InterfaceLanguage::zh);
    const auto restore = qScopeGuard([] { setInterfaceLanguage(InterfaceLanguage::unset); });
    IntroPage* p = open();
    ASSERT_NE(p, nullptr);
    // Per style (size and weight): the faces its Chinese is drawn in, and where.
    std::map<std::pair<qreal, int>, std::map<QString, QStringList>> faces;
    for (int i = 0; i < kIntroSlideCount; ++i) {
        for (const ZavixLabel* label : p->hero(i)->parentWidget()->findChildren<ZavixLabel*>()) {
            const QFont font = label->textStyle().font();
            QTextLayout layout(label->text(), font);
            layout.beginLayout();
            layout.createLine().setLineWidth(100000);
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns()) {
                const QString family = run.rawFont().familyName();
                if (family.contains(u"CJK"_s))
                    faces[{label->textStyle().size, label->textStyle().weight}][family]
                        << u"slide %1: %2"_s.arg(i + 1).arg(label->text().left(8));
            }
        }
    }
    ASSERT_FALSE(faces.empty()) << "no Chinese text on the slides";
    for (const auto& [style, byFace] : faces) {
        QStringList seen;
        for (const auto& [family, where] : byFace)
            seen << family + u" ("_s + where.join(u", "_s) + u")"_s;
        EXPECT_EQ(byFace.size(), 1u) << "size " << style.first << ": " << seen.join(u"; "_s).toStdString();
        for (const auto& [family, where] : byFace)
            EXPECT_TRUE(family.contains(u"CJK SC"_s)) << family.toStdString();
    }
}

// Records the fonts of the text a painter draws.
class TextFontRecorder final : public QPaintEngine {
public:
    QList<QFont> fonts;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { fonts << item.font(); }
    Type type() const override { return User; }
};

class TextFontDevice final : public QPaintDevice {
public:
    TextFontRecorder engine;
    QPaintEngine* paintEngine() const override { return const_cast<TextFontRecorder*>(&engine); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }
};

// What a hero writes (the generated password of the second slide) is in the
// app's own face, not whatever the platform's default font is under the
// person's language.
TEST_F(IntroPageTest, TheHeroesTextIsInTheAppsFace)
{
    int drawn = 0;
    for (int slide = 0; slide < kIntroSlideCount; ++slide) {
        SCOPED_TRACE(slide);
        TextFontDevice device;
        {
            QPainter painter(&device);
            paintIntroHero(painter, slide, QRectF(60, 60, 280, 280), 1.0, 0.9,
                           IntroPalette{QColor(0x0a, 0x84, 0xff), Qt::white});
        }
        for (const QFont& font : device.engine.fonts) {
            ++drawn;
            EXPECT_EQ(QFontInfo(font).family(), u"Inter"_s);
        }
    }
    EXPECT_GT(drawn, 0) << "no hero writes any text";
}

TEST_F(IntroPageTest, TheGlowAtTheTopFadesOutWithoutAHardEdge)
{
    IntroPage* p = open();
    ASSERT_NE(p, nullptr);
    for (const int width : {480, 1180}) {
        SCOPED_TRACE(width);
        p->window()->resize(width, 760);
        settle();
        QImage shot(p->size(), QImage::Format_RGB32);
        // The page's own background, without the slides over it.
        p->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const auto channels = [&](int x, int y) {
            const QColor c = shot.pixelColor(x, y);
            return std::array<int, 3>{c.red(), c.green(), c.blue()};
        };
        for (const int x : {4, shot.width() / 2}) {
            int worst = 0;
            int at = -1;
            for (int y = 1; y < 320; ++y) {
                const auto a = channels(x, y - 1);
                const auto b = channels(x, y);
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(a[k] - b[k]) > worst) {
                        worst = std::abs(a[k] - b[k]);
                        at = y;
                    }
                }
            }
            EXPECT_LE(worst, 2) << "a step of " << worst << " at y " << at << ", x " << x;
        }
        EXPECT_NE(shot.pixelColor(shot.width() / 2, 0), shot.pixelColor(shot.width() / 2, 320)) << "no glow at all";
    }
}

TEST_F(IntroPageTest, SkipFinishesFromAnEarlySlide)
{
    IntroPage* p = open();
    p->skipLink()->setFocus();
    QTest::keyClick(p->skipLink(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(preferences->introSeen());
    EXPECT_EQ(router->location(), u"/welcome"_s);
}

TEST_F(IntroPageTest, WheelAndDragPageLikeTheButton)
{
    IntroPage* p = open();
    QWheelEvent down(QPointF(200, 300), p->mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(p, &down);
    EXPECT_EQ(p->currentIndex(), 1);
    EXPECT_EQ(p->mainButton()->label(), u"Next"_s);
    EXPECT_FALSE(p->hero(0)->isActive());
    ASSERT_TRUE(motion.advanceUntil([&] { return p->pagePosition() == 1; }, 2000));

    const QPoint from(p->width() - 60, p->height() / 2);
    QTest::mousePress(p, Qt::LeftButton, {}, from);
    QTest::mouseMove(p, from - QPoint(p->width() / 2, 0));
    QTest::mouseRelease(p, Qt::LeftButton, {}, from - QPoint(p->width() / 2, 0));
    EXPECT_EQ(p->currentIndex(), 2);
    EXPECT_TRUE(p->hero(2)->isActive());
    EXPECT_FALSE(p->hero(1)->isActive());
}

// Quick wheel turns while a page still moves: each row the turns (one notch
// each, -120 down / +120 up), the gap between them on the virtual clock, and
// the page it lands on.
TEST_F(IntroPageTest, AWheelTurnDuringAPageChangeIsNotLost)
{
    struct Case {
        const char* name;
        int startAt;
        std::vector<int> turns;
        int gapMs;
        int landsOn;
    };
    const Case cases[] = {
        {"two turns down reach the page after next", 0, {-120, -120}, 60, 2},
        {"a turn back undoes the first", 1, {-120, 120}, 60, 1},
        {"a third quick turn is not kept", 0, {-120, -120, -120}, 40, 2},
        {"a turn past the last page stays there", 2, {-120, -120}, 60, 3},
        {"turns once the page has landed each count", 0, {-120, -120}, 450, 2},
    };
    IntroPage* p = open();
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->goToSlide(c.startAt);
        ASSERT_TRUE(motion.advanceUntil([&] { return p->pagePosition() == c.startAt; }, 2000));
        const QPointF at(p->width() / 2.0, p->height() / 3.0);
        for (size_t i = 0; i < c.turns.size(); ++i) {
            if (i > 0)
                motion.advance(c.gapMs);
            QWheelEvent turn(at, p->mapToGlobal(at), QPoint(), QPoint(0, c.turns[i]), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(p, &turn);
        }
        motion.advance(2000);
        EXPECT_EQ(p->currentIndex(), c.landsOn);
        EXPECT_EQ(p->pagePosition(), c.landsOn) << "the slides rest on the page";
        EXPECT_TRUE(p->hero(c.landsOn)->isActive());
    }
}

TEST_F(IntroPageTest, IdleSlidesDoNotRepaintAndReturningReplaysTheEntrance)
{
    IntroPage* p = open();
    p->goToSlide(1);
    motion.advance(450); // past the page change
    const int idle = p->hero(0)->paintCount();
    const qreal frozenLoop = p->hero(0)->loop();
    ASSERT_TRUE(motion.advanceUntil([&] { return p->hero(1)->paintCount() > 3; }, 2000));
    EXPECT_EQ(p->hero(0)->paintCount(), idle);
    EXPECT_EQ(p->hero(0)->loop(), frozenLoop);

    p->goToSlide(0);
    EXPECT_LT(p->hero(0)->entry(), 0.5); // the entrance starts over
    EXPECT_TRUE(motion.advanceUntil([&] { return p->hero(0)->loop() > frozenLoop; }, 2000));
}

TEST_F(IntroPageTest, TheLoopRestsWhileItsWindowIsMinimisedOrHidden)
{
    IntroPage* p = open();
    IntroHero* hero = p->hero(0);
    ASSERT_TRUE(hero->isLooping());
    EXPECT_FALSE(p->hero(1)->isLooping());  // not the current slide
    // Past the entrance, which repaints on its own.
    ASSERT_TRUE(motion.advanceUntil([&] { return hero->entry() >= 1.0; }, 5000));

    struct Case {
        const char* name;
        std::function<void(QWidget&)> away;
        std::function<void(QWidget&)> back;
    };
    const std::vector<Case> cases = {
        {"minimised", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.away(window);
        settle();
        EXPECT_FALSE(hero->isLooping());
        const qreal rested = hero->loop();
        const int paints = hero->paintCount();
        motion.advance(200);
        EXPECT_EQ(hero->loop(), rested);
        EXPECT_EQ(hero->paintCount(), paints);

        c.back(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        EXPECT_TRUE(hero->isLooping());
        // It goes on from where it rested.
        EXPECT_TRUE(motion.advanceUntil([&] { return hero->loop() > rested; }, 5000));
    }
}

// The loop keeps its period's pace on the clock, in steps of one frame time:
// at any moment its drawing stands where a timer ticking every 16 ms would
// have put it, within one frame, across the end of the loop too.
TEST_F(IntroPageTest, TheLoopKeepsItsPaceOnTheClock)
{
    IntroPage* p = open();
    IntroHero* hero = p->hero(0);
    ASSERT_TRUE(hero->isLooping());
    const qint64 start = clock.nowMs();
    const qreal from = hero->loop();
    const int period = introLoopPeriodMs(0);
    const qreal frame = qreal(kIntroLoopFrameMs) / period;
    for (const qint64 at : {40, 450, 900, 2130, 4180, 4230, 6000, 9999}) {
        SCOPED_TRACE(at);
        motion.advance(start + at - clock.nowMs());
        ASSERT_EQ(clock.nowMs(), start + at);
        const qreal expected = std::fmod(from + qreal(at) / period, 1.0);
        // Behind by less than a frame, never ahead.
        const qreal behind = std::fmod(expected - hero->loop() + 1.0, 1.0);
        EXPECT_LT(behind, frame + 1e-9) << "loop " << hero->loop() << ", expected " << expected;
    }

    // A later slide on its own period, from where it rested.
    p->goToSlide(2);
    motion.advance(1000);
    IntroHero* third = p->hero(2);
    ASSERT_TRUE(third->isLooping());
    const qint64 resumed = clock.nowMs();
    const qreal rested = third->loop();
    motion.advance(1800);
    const qreal expected = std::fmod(rested + 1800.0 / introLoopPeriodMs(2), 1.0);
    EXPECT_LT(std::fmod(expected - third->loop() + 1.0, 1.0), qreal(kIntroLoopFrameMs) / introLoopPeriodMs(2) + 1e-9);
    EXPECT_EQ(clock.nowMs(), resumed + 1800);
}

// Past the entrance only the loop's own steps wake the page: Qt's animation
// timer, which ticks 60 times a second while any animation runs, stands
// still, and the illustration is drawn at most once per frame time.
TEST_F(IntroPageTest, PastTheEntranceTheLoopWakesThePageOnlyForItsFrames)
{
    IntroPage* p = open();
    IntroHero* hero = p->hero(0);
    ASSERT_TRUE(motion.advanceUntil([&] { return hero->entry() >= 1.0; }, 5000));
    motion.advance(500); // the dots and the Skip link have settled too
    ASSERT_TRUE(hero->isLooping());
    EXPECT_FALSE(motion.isRunning()) << "an animation keeps Qt's animation timer ticking";
    const int paints = hero->paintCount();
    const qreal loop = hero->loop();
    motion.advance(1000);
    EXPECT_NE(hero->loop(), loop);
    EXPECT_LE(hero->paintCount() - paints, 1000 / kIntroLoopFrameMs + 1);
    EXPECT_FALSE(motion.isRunning());
}

// The loop on the clock with every pooled frame shown before the clock moves
// on, and what each paint of the first illustration covered, with the loop
// value it was painted at.
class IntroFramesTest : public IntroPageTest {
protected:
    struct Paint {
        qreal loop;
        QRect area;
    };
    class Recorder : public QObject {
    public:
        Recorder(IntroHero* hero, std::vector<Paint>& paints) : hero_(hero), paints_(paints) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == hero_ && event->type() == QEvent::Paint)
                paints_.push_back({hero_->loop(), static_cast<QPaintEvent*>(event)->region().boundingRect()});
            return false;
        }

    private:
        IntroHero* hero_;
        std::vector<Paint>& paints_;
    };

    void watch(IntroHero* hero)
    {
        recorder = std::make_unique<Recorder>(hero, paints);
        hero->installEventFilter(recorder.get());
    }
    void run(qint64 ms)
    {
        for (qint64 left = ms; left > 0; left -= pelmora::testing::VirtualAnimations::kFrameMs) {
            motion.advance(pelmora::testing::VirtualAnimations::kFrameMs);
            QThreadPool::globalInstance()->waitForDone();
            settle();
        }
    }
    template<typename Done>
    bool runUntil(Done done, qint64 maxMs)
    {
        for (qint64 spent = 0; !done(); spent += pelmora::testing::VirtualAnimations::kFrameMs) {
            if (spent >= maxMs)
                return false;
            run(pelmora::testing::VirtualAnimations::kFrameMs);
        }
        return true;
    }
    int paintsBetween(qreal from, qreal to) const
    {
        return int(std::count_if(paints.begin(), paints.end(),
                                 [&](const Paint& p) { return p.loop >= from && p.loop < to; }));
    }
    // Where the screen shows something else than a full repaint of the
    // window draws now, in the hero's box: a part left over from an earlier
    // frame. Empty when they match.
    QString leftOnScreen(IntroHero* hero)
    {
        QTest::qWait(50);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QImage fresh = window.grab().toImage();
        const QSize box = introHeroBox(0);
        const QRect area = QRect(hero->mapTo(&window, QPoint((hero->width() - box.width()) / 2,
                                                             (hero->height() - box.height()) / 2)),
                                 box)
                               .adjusted(-kIntroHeroOverhang, -kIntroHeroOverhang, kIntroHeroOverhang,
                                         kIntroHeroOverhang) &
                           window.rect();
        int differing = 0;
        QString where;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = fresh.pixel(x, y);
                const int distance =
                    std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                if (distance > 12 && differing++ < 5)
                    where += u" (%1,%2)"_s.arg(x - area.left()).arg(y - area.top());
            }
        return where;
    }

    std::vector<Paint> paints;
    std::unique_ptr<Recorder> recorder;
};

// The first slide's picture changes at the loop's pace where it moves, every
// few frame times while only the cards bob (under a pixel), and not at
// all once the check is drawn until the loop starts over: it is drawn once
// as it comes to rest, and the loop's value keeps its pace all the while.
TEST_F(IntroFramesTest, TheFirstSlideDrawsOnlyAsOftenAsItsPictureChanges)
{
    IntroPage* p = open();
    IntroHero* hero = p->hero(0);
    ASSERT_TRUE(runUntil([&] { return hero->entry() >= 1.0; }, 5000));
    // From the start of a loop.
    ASSERT_TRUE(runUntil([&] { return hero->loop() > 0.9; }, 6000));
    ASSERT_TRUE(runUntil([&] { return hero->loop() < 0.5; }, 1000));
    watch(hero);
    const qint64 from = clock.nowMs();
    const qreal start = hero->loop();
    run(introLoopPeriodMs(0) - 100);
    const qreal expected = std::fmod(start + qreal(clock.nowMs() - from) / introLoopPeriodMs(0), 1.0);
    EXPECT_LT(std::abs(hero->loop() - expected), qreal(kIntroLoopFrameMs) / introLoopPeriodMs(0) + 1e-9);

    const qreal frame = qreal(kIntroLoopFrameMs) / introLoopPeriodMs(0);
    struct Span {
        const char* what;
        qreal from, to;
    };
    const Span spans[] = {{"the bob", 0.1, 0.44}, {"the gather", 0.46, 0.72}};
    EXPECT_GT(introLoopStride(0, 0.2), 1) << "the bob is drawn at every frame time";
    EXPECT_EQ(introLoopStride(0, 0.6), 1);
    for (const Span& span : spans) {
        SCOPED_TRACE(span.what);
        const int stride = introLoopStride(0, (span.from + span.to) / 2); // frame times per drawing
        const double times = (span.to - span.from) / frame;
        EXPECT_LE(paintsBetween(span.from, span.to), int(std::ceil(times / stride)) + 1);
        EXPECT_GE(paintsBetween(span.from, span.to), int(std::floor(times / stride)) - 1);
    }
    // The check is whole from about 0.77 on.
    EXPECT_LE(paintsBetween(0.78, 1.0), 1) << "the still end of the loop is drawn again";
    EXPECT_EQ(leftOnScreen(hero), QString());

    // Starting over, it moves again.
    const size_t before = paints.size();
    ASSERT_TRUE(runUntil([&] { return hero->loop() < 0.5; }, 1000));
    run(300);
    EXPECT_GE(paints.size() - before, 2u);
}

// Once the cards are gathered only the check moves: a frame repaints the
// part that changed, not the whole illustration, and the screen shows each
// frame whole.
TEST_F(IntroFramesTest, AFrameRepaintsOnlyWhatMoved)
{
    IntroPage* p = open();
    IntroHero* hero = p->hero(0);
    ASSERT_TRUE(runUntil([&] { return hero->entry() >= 1.0; }, 5000));
    // The check grows from 0.72 to about 0.77.
    ASSERT_TRUE(runUntil([&] { return hero->loop() >= 0.725 && hero->loop() < 0.74; }, 6000));
    watch(hero);
    run(100);
    ASSERT_GE(paints.size(), 2u);
    const QSize box = introHeroBox(0);
    const int whole = (box.width() + 2 * kIntroHeroOverhang) * (box.height() + 2 * kIntroHeroOverhang);
    for (const Paint& paint : paints) {
        SCOPED_TRACE(::testing::Message() << "loop " << paint.loop);
        EXPECT_LT(paint.area.width() * paint.area.height(), whole / 8);
        // Around the check, at the middle of the box.
        const QPoint middle(hero->width() / 2, hero->height() / 2);
        EXPECT_LT((paint.area.center() - middle).manhattanLength(), 30);
    }
    EXPECT_EQ(leftOnScreen(hero), QString());
}

// A picture kept because nothing moves is drawn anew for another scheme,
// size or language: the screen never keeps the old one.
TEST_F(IntroFramesTest, TheRestingPictureFollowsTheSchemeTheSizeAndTheLanguage)
{
    const auto restore = qScopeGuard([] { setInterfaceLanguage(InterfaceLanguage::unset); });
    IntroPage* p = open();
    const auto rest = [&](IntroHero* hero) {
        ASSERT_TRUE(runUntil([&] { return hero->entry() >= 1.0; }, 5000));
        ASSERT_TRUE(runUntil([&] { return hero->loop() >= 0.9; }, 6000));
        ASSERT_EQ(introLoopStride(0, hero->loop()), 0);
    };
    rest(p->hero(0));
    struct Case {
        const char* name;
        std::function<void()> change;
        bool looksOther; // the language may leave the picture as it was
    };
    const std::vector<Case> cases = {
        {"dark", [&] { theme.setBrightness(ZavixBrightness::dark); }, true},
        {"larger", [&] { window.resize(1000, 860); }, true},
        {"light and smaller",
         [&] {
             theme.setBrightness(ZavixBrightness::light);
             window.resize(760, 680);
         },
         true},
        {"Chinese",
         [&] {
             setInterfaceLanguage(InterfaceLanguage::zh);
             container->set(localeProvider, AppLocale::zh);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointer<IntroPage> before = page<IntroPage>();
        ASSERT_FALSE(before.isNull());
        const QImage old = before->hero(0)->grab().toImage();
        c.change();
        settle();
        run(200);
        IntroPage* now = page<IntroPage>();
        ASSERT_NE(now, nullptr);
        IntroHero* hero = now->hero(0);
        if (now != before.data())
            rest(hero); // a new page for the new language
        EXPECT_EQ(leftOnScreen(hero), QString());
        if (c.looksOther) {
            EXPECT_NE(hero->grab().toImage(), old);
        }
    }
}

// A repaint of the illustration covers its box and the overhang: nothing is
// drawn beyond, at any point of the loop.
TEST(IntroPainters, NothingIsDrawnBeyondTheRepaintedArea)
{
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    constexpr int kPad = 80;
    for (int slide = 0; slide < kIntroSlideCount; ++slide) {
        const QSize box = introHeroBox(slide);
        const QRect repainted =
            QRect(kPad, kPad, box.width(), box.height())
                .adjusted(-kIntroHeroOverhang, -kIntroHeroOverhang, kIntroHeroOverhang, kIntroHeroOverhang);
        for (int step = 0; step <= 20; ++step) {
            SCOPED_TRACE(::testing::Message() << "slide " << slide << " loop " << step / 20.0);
            QImage img(box.width() + 2 * kPad, box.height() + 2 * kPad, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                QPainter painter(&img);
                paintIntroHero(painter, slide, QRectF(kPad, kPad, box.width(), box.height()), 1.0, step / 20.0,
                               palette);
            }
            int outside = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (!repainted.contains(x, y) && qAlpha(img.pixel(x, y)) != 0)
                        ++outside;
            EXPECT_EQ(outside, 0);
        }
    }
}

// The first slide gathers the cards into a plain accent shield: nothing
// white is drawn on it until the check mark.
TEST(IntroPainters, TheFirstSlidesShieldCarriesOnlyTheCheck)
{
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    const auto whitePixels = [&](qreal loop) {
        QImage img(300, 300, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter painter(&img);
            paintIntroHero(painter, 0, QRectF(20, 20, 260, 260), 1.0, loop, palette);
        }
        int white = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = QColor::fromRgba(img.pixel(x, y));
                white += c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        return white;
    };
    // Gathered, before the check starts: the shield alone.
    EXPECT_EQ(whitePixels(0.72), 0) << "a mark is drawn on the shield before the check";
    EXPECT_GT(whitePixels(0.95), 0) << "the check is drawn";
}

TEST(IntroPainters, AFrameDependsOnlyOnItsValues)
{
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    for (int slide = 0; slide < kIntroSlideCount; ++slide) {
        SCOPED_TRACE(slide);
        QImage a(300, 300, QImage::Format_ARGB32_Premultiplied);
        QImage b(300, 300, QImage::Format_ARGB32_Premultiplied);
        QImage empty(300, 300, QImage::Format_ARGB32_Premultiplied);
        for (QImage* img : {&a, &b, &empty})
            img->fill(Qt::transparent);
        {
            QPainter pa(&a);
            paintIntroHero(pa, slide, QRectF(20, 20, 260, 260), 1.0, 0.7, palette);
            QPainter pb(&b);
            paintIntroHero(pb, slide, QRectF(20, 20, 260, 260), 1.0, 0.7, palette);
        }
        EXPECT_EQ(a, b);
        EXPECT_NE(a, empty);
        QImage none(300, 300, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        {
            QPainter pn(&none);
            paintIntroHero(pn, slide, QRectF(20, 20, 260, 260), 0.0, 0.7, palette);
        }
        EXPECT_EQ(none, empty); // never current: nothing drawn
    }
}

// A moving illustration shows frames drawn ahead on a pooled thread, each on
// the canvas the frame before it left (another slide's, another scale): what
// is shown must be the frame as drawn in place, with nothing of the last one.
TEST(IntroPainters, AFrameDrawnAheadOnAPooledThreadMatchesTheFrameDrawnInPlace)
{
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    struct Case {
        int slide;
        qreal dpr;
        qreal entry;
        qreal loop;
    };
    const Case cases[] = {{0, 1, 1, 0.6}, {2, 1, 1, 0.3}, {2, 2, 0.4, 0.3}, {1, 2, 1, 0.55}, {3, 1, 1, 0.9}, {3, 1, 0.2, 0.1}};
    QImage canvas;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slide " << c.slide << " dpr " << c.dpr << " entry " << c.entry);
        IntroFrameInput in;
        in.slide = c.slide;
        const QSize box = introHeroBox(c.slide);
        in.area = QRectF(30.5, 12, box.width(), box.height());
        in.rect = QRect(30, 12, box.width(), box.height()).adjusted(-kIntroHeroOverhang, -kIntroHeroOverhang,
                                                                    kIntroHeroOverhang, kIntroHeroOverhang);
        in.dpr = c.dpr;
        in.entry = c.entry;
        in.loop = c.loop;
        in.palette = palette;

        QSemaphore done;
        QThreadPool::globalInstance()->start([&] {
            renderIntroFrame(in, canvas);
            done.release();
        });
        ASSERT_TRUE(done.tryAcquire(1, 10000));

        QImage inPlace((QSizeF(in.rect.size()) * c.dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        inPlace.setDevicePixelRatio(c.dpr);
        inPlace.fill(Qt::transparent);
        {
            QPainter p(&inPlace);
            p.translate(-in.rect.topLeft());
            paintIntroHero(p, c.slide, in.area, c.entry, c.loop, palette);
        }
        ASSERT_EQ(canvas.size(), inPlace.size());
        EXPECT_EQ(canvas.devicePixelRatio(), c.dpr);
        EXPECT_TRUE(canvas == inPlace);
    }
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

// Glows kept from the frame before and drawn again as they were: every frame
// of a run through the loop, the entrance and a change of scale looks as if
// each glow had been stroked anew (within rounding), nothing of an old glow
// is left where it moved or faded, and a glow no frame draws any more is let go.
TEST(IntroPainters, KeptGlowsDrawTheFrameAsStrokedAnew)
{
    const IntroPalette palette{QColor(0x3b, 0x6c, 0xf6), QColor(Qt::white)};
    struct Step {
        qreal entry;
        qreal loop;
    };
    struct Case {
        int slide;
        qreal dpr;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        // Gathered and still, fading in, gone with the loop's end.
        {0, 1, {{1, 0.6}, {1, 0.62}, {1, 0.8}, {1, 0.9}, {1, 0.95}, {1, 0.1}, {1, 0.6}}},
        {0, 2, {{0.3, 0.8}, {0.7, 0.8}, {1, 0.8}, {1, 0.85}}},
        // The halo growing, the cursor sweeping.
        {1, 1, {{1, 0.4}, {1, 0.55}, {1, 0.6}, {1, 0.9}, {1, 0.95}}},
        // Devices lit in turn, the shield standing.
        {2, 1.5, {{1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.5}, {1, 0.5}}},
        {3, 1, {{0.2, 0.1}, {1, 0.1}, {1, 0.4}, {1, 0.7}}},
    };
    for (const Case& c : cases) {
        IntroGlowCache glows;
        const QSize box = introHeroBox(c.slide);
        const QRectF area(30.5, 12.25, box.width(), box.height());
        const QRect rect = area.toAlignedRect().adjusted(-kIntroHeroOverhang, -kIntroHeroOverhang,
                                                          kIntroHeroOverhang, kIntroHeroOverhang);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(::testing::Message() << "slide " << c.slide << " dpr " << c.dpr << " entry " << step.entry
                                              << " loop " << step.loop);
            const auto frame = [&](IntroGlowCache* cache) {
                QImage img((QSizeF(rect.size()) * c.dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                img.setDevicePixelRatio(c.dpr);
                img.fill(Qt::transparent);
                QPainter p(&img);
                p.translate(-rect.topLeft());
                paintIntroHero(p, c.slide, area, step.entry, step.loop, palette, cache);
                return img;
            };
            const QImage kept = frame(&glows);
            EXPECT_LE(largestDifference(kept, frame(nullptr)), 2);
            EXPECT_LE(glows.sprites.size(), 4u) << "glows of earlier frames are kept";
        }
    }
}

} // namespace
} // namespace pelmora::ui::testing
