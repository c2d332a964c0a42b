#include "design_system/components/motion.h"

#include "design_system/components/outer_decoration.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/virtual_animations.h"
#include "platform/testing/wait.h"

#include <QApplication>
#include <QImage>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;

namespace pelmora {
namespace {

// A shown window holding a button, its motion on virtual time.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        auto* rows = new QVBoxLayout(&window);
        button = new QPushButton(u"Press"_s, &window);
        button->setFixedHeight(40);
        rows->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        motion::setEnabled(true);
        drain();
    }
    static void drain()
    {
        pelmora::testing::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const MotionEffect* effectOf(const QWidget* w) const { return qobject_cast<const MotionEffect*>(w->graphicsEffect()); }

    platform::VirtualScheduler clock;
    pelmora::testing::VirtualAnimations frames{clock};
    QWidget window;
    QPushButton* button = nullptr;
    int clicks = 0;
};

TEST_F(MotionTest, ARevealWaitsItsDelayThenRisesIntoPlaceAndLeavesNothingBehind)
{
    // 100 ms of delay, 200 ms of linear motion from 10 % of the height below.
    ASSERT_NE(Reveal::attach(button, 100, RevealStyle{200, 0.1, QEasingCurve::Linear}), nullptr);
    const MotionEffect* effect = effectOf(button);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->opacity(), 0);
    EXPECT_NEAR(effect->offset().y(), 4, 0.01);

    frames.advance(96);
    EXPECT_EQ(effect->opacity(), 0) << "still waiting its delay";

    frames.advance(104); // 200 ms in: half way through the motion
    EXPECT_NEAR(effect->opacity(), 0.5, 0.09);
    EXPECT_NEAR(effect->offset().y(), 2, 0.4);
    EXPECT_NEAR(Reveal::opacityOf(button), effect->opacity(), 1e-9);

    frames.advance(120);
    drain();
    EXPECT_EQ(Reveal::of(button), nullptr);
    EXPECT_EQ(button->graphicsEffect(), nullptr) << "an element at rest draws straight";
    EXPECT_EQ(Reveal::opacityOf(button), 1);
}

TEST_F(MotionTest, ARevealOfAHiddenElementStartsWhenItIsFirstShown)
{
    button->hide();
    Reveal::attach(button, 0, RevealStyle{200, 0, QEasingCurve::Linear});
    frames.advance(400);
    ASSERT_NE(Reveal::of(button), nullptr) << "the time hidden does not count";
    EXPECT_EQ(Reveal::opacityOf(button), 0);

    button->show();
    frames.advance(96);
    EXPECT_NEAR(Reveal::opacityOf(button), 0.5, 0.09);
    frames.advance(120);
    EXPECT_EQ(Reveal::of(button), nullptr);
}

TEST_F(MotionTest, InputActsAtOnceUnderAnyMotion)
{
    Reveal::attach(button, 0, RevealStyle{400, 0.5});
    ASSERT_EQ(Reveal::opacityOf(button), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "an element still invisible takes the click";

    // A fading picture over the button lets the click through as well.
    crossFade(button, snapshotOf(&window), 240, QEasingCurve::Linear, QEasingCurve::Linear);
    ASSERT_NE(SnapshotFade::on(&window), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

TEST_F(MotionTest, ACrossFadeTradesTheOldPictureForTheNewAndCleansUp)
{
    const QPixmap before = snapshotOf(button);
    ASSERT_FALSE(before.isNull());
    button->setText(u"Changed"_s);
    crossFade(button, before, 240, QEasingCurve::Linear, QEasingCurve::Linear);
    SnapshotFade* fade = SnapshotFade::on(&window);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->geometry(), button->geometry());
    EXPECT_EQ(fade->opacity(), 1);
    EXPECT_EQ(Reveal::opacityOf(button), 0);

    frames.advance(128);
    EXPECT_NEAR(fade->opacity(), 0.5, 0.09);
    EXPECT_NEAR(Reveal::opacityOf(button), 0.5, 0.09);
    EXPECT_NEAR(fade->opacity() + Reveal::opacityOf(button), 1, 0.02);

    frames.advance(144);
    drain();
    EXPECT_EQ(SnapshotFade::on(&window), nullptr);
    EXPECT_TRUE(window.findChildren<SnapshotFade*>().isEmpty());
    EXPECT_EQ(button->graphicsEffect(), nullptr);
}

// Each way a window stops being seen: a motion jumps to its end.
TEST_F(MotionTest, NothingMovesWhileTheWindowIsHiddenOrMinimised)
{
    struct Case {
        const char* name;
        std::function<void(QWidget&)> away;
    };
    const Case cases[] = {
        {"hidden", [](QWidget& w) { w.hide(); }},
        {"minimised", [](QWidget& w) { w.setWindowState(w.windowState() | Qt::WindowMinimized); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        drain();
        // Under way when the window goes: at the next frame it is at rest.
        Reveal::attach(button, 0, RevealStyle{400, 0.1});
        crossFade(button, snapshotOf(&window), 400, QEasingCurve::Linear, QEasingCurve::Linear);
        frames.advance(48);
        ASSERT_NE(Reveal::of(button), nullptr);
        c.away(window);
        frames.advance(32);
        drain();
        EXPECT_EQ(Reveal::of(button), nullptr);
        EXPECT_EQ(button->graphicsEffect(), nullptr);
        EXPECT_EQ(SnapshotFade::on(&window), nullptr);

        // Started while away: nothing laid over, and an entrance never moves
        // unseen: minimised it is at rest at once; hidden it waits to be shown.
        Reveal* later = Reveal::attach(button, 50, RevealStyle{400, 0.1});
        if (window.isVisible()) {
            EXPECT_EQ(later, nullptr);
            EXPECT_EQ(button->graphicsEffect(), nullptr);
        } else {
            ASSERT_NE(later, nullptr);
            frames.advance(800);
            EXPECT_EQ(Reveal::opacityOf(button), 0);
            later->finish();
        }
        EXPECT_TRUE(snapshotOf(button).isNull());
        Fader fader(button, 200);
        fader.fadeTo(0);
        EXPECT_EQ(fader.opacity(), 0);
        EXPECT_TRUE(button->isHidden());
        fader.fadeTo(1);
        EXPECT_EQ(button->graphicsEffect(), nullptr);
    }
}

TEST_F(MotionTest, AWidgetsOwnEffectIsNeverReplaced)
{
    auto* own = new QGraphicsOpacityEffect(button);
    button->setGraphicsEffect(own);
    EXPECT_EQ(Reveal::attach(button, 0, RevealStyle{}), nullptr);
    crossFade(button, snapshotOf(&window), 200, QEasingCurve::Linear, QEasingCurve::Linear);
    Fader fader(button, 200);
    fader.fadeTo(0.5);
    EXPECT_EQ(button->graphicsEffect(), own);
    // Its holder moves in its place.
    QWidget* holder = motionHolder(window.layout(), button);
    ASSERT_EQ(button->parentWidget(), holder);
    EXPECT_NE(Reveal::attach(holder, 0, RevealStyle{}), nullptr);
    EXPECT_EQ(button->graphicsEffect(), own);
}

// A box that draws its shadow and ring outside itself, as the design
// system's buttons and fields do.
class DecoratedBox : public QWidget {
public:
    DecoratedBox(QSize hint, QSizePolicy::Policy horizontal) : hint_(hint)
    {
        setSizePolicy(horizontal, QSizePolicy::Fixed);
        decoration = new OuterDecorationEffect(this);
        setGraphicsEffect(decoration);
        const BoxShadow ring{QColor(0, 90, 255, 90), QPointF(0, 0), 0, 2};
        const BoxShadow drop{QColor(20, 40, 140, 110), QPointF(0, 2.5), 8, 0};
        decoration->setShadows({drop}, 6);
        decoration->setPossibleShadows({ring, drop});
    }
    QSize sizeHint() const override { return hint_; }
    OuterDecorationEffect* decoration;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }

private:
    QSize hint_;
};

// Where the box and the button under it stand, with the box bare or held.
struct Placed {
    QRect box;
    QRect below;
    QRect holder;
    QImage shot;
};

// A column of a label, the box and a button 8 below it, built with the box
// bare or in its holder: everything stands in the same place either way,
// and the holder reaches past the box as far as its decoration draws.
TEST(MotionHolderTest, TheHolderMakesRoomForTheDecorationWithoutMovingAnything)
{
    struct Case {
        const char* name;
        QSizePolicy::Policy horizontal;
        std::optional<int> fixedWidth;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {"full width", QSizePolicy::Expanding, std::nullopt, {}},
        {"fixed width, centred", QSizePolicy::Preferred, 150, Qt::AlignHCenter},
        {"its own width, on the right", QSizePolicy::Preferred, std::nullopt, Qt::AlignRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        const auto build = [&](bool held) {
            QWidget column;
            column.setAutoFillBackground(true);
            QPalette pal = column.palette();
            pal.setColor(QPalette::Window, Qt::white);
            column.setPalette(pal);
            column.resize(360, 200);
            auto* rows = new QVBoxLayout(&column);
            rows->setContentsMargins(40, 30, 40, 0);
            rows->setSpacing(0);
            rows->addWidget(new QPushButton(u"Above"_s, &column));
            rows->addSpacing(24);
            auto* box = new DecoratedBox({120, 44}, c.horizontal);
            if (c.fixedWidth)
                box->setFixedWidth(*c.fixedWidth);
            QWidget* holder = nullptr;
            if (held)
                holder = motionHolder(rows, box, c.alignment);
            else
                rows->addWidget(box, 0, c.alignment);
            rows->addSpacing(8);
            auto* below = new QPushButton(u"Below"_s, &column);
            QObject::connect(below, &QPushButton::clicked, [&clicks] { ++clicks; });
            rows->addWidget(below);
            rows->addStretch(1);
            column.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&column));
            Placed placed{QRect(box->mapTo(&column, QPoint(0, 0)), box->size()), below->geometry(),
                          holder ? holder->geometry() : QRect(), column.grab().toImage()};
            if (held) {
                // The button keeps the clicks where the holder reaches over it.
                QTest::mouseClick(column.windowHandle(), Qt::LeftButton, {},
                                  below->mapTo(&column, QPoint(below->width() / 2, 1)));
                EXPECT_EQ(clicks, 1) << "the holder took the click meant for the button under it";
            }
            return placed;
        };
        const Placed bare = build(false);
        const Placed held = build(true);
        EXPECT_EQ(held.box, bare.box);
        EXPECT_EQ(held.below, bare.below);
        // Sideways the blur's three sigmas; above them less the offset, below more.
        EXPECT_EQ(held.holder, held.box.marginsAdded(QMargins(16, 14, 16, 19)));
        // The shadow shows under the box, where a holder of the box's own
        // size would have cut it.
        const QPoint under(held.box.center().x(), held.box.bottom() + 4);
        EXPECT_LT(qBlue(held.shot.pixel(under)) + qRed(held.shot.pixel(under)), 2 * 255 - 20)
            << "no shadow under the box";
        const QRgb a = held.shot.pixel(under);
        const QRgb b = bare.shot.pixel(under);
        EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)), 3)
            << "drawn as the bare box draws it";
    }
}

TEST_F(MotionTest, MotionTurnedOffLeavesEveryElementAtRest)
{
    motion::setEnabled(false);
    EXPECT_EQ(Reveal::attach(button, 0, RevealStyle{}), nullptr);
    EXPECT_EQ(button->graphicsEffect(), nullptr);
    EXPECT_TRUE(snapshotOf(button).isNull());
    EXPECT_EQ(SnapshotFade::start(&window, window.rect(), QPixmap(10, 10), 200, QEasingCurve::Linear), nullptr);
}

TEST_F(MotionTest, AFaderFadesOutThenHidesAndComesBackFromWhereItStands)
{
    Fader fader(button, 200);
    fader.fadeTo(0);
    frames.advance(96);
    EXPECT_NEAR(fader.opacity(), 0.5, 0.09);
    EXPECT_TRUE(button->isVisible()) << "seen while it fades";
    frames.advance(120);
    EXPECT_EQ(fader.opacity(), 0);
    EXPECT_TRUE(button->isHidden());

    fader.fadeTo(1);
    EXPECT_TRUE(button->isVisible()) << "shown at once";
    frames.advance(48);
    const qreal partway = fader.opacity();
    EXPECT_GT(partway, 0.1);
    EXPECT_LT(partway, 0.5);
    // Turned round mid-way: it starts from where it stands, not from 1.
    fader.fadeTo(0);
    frames.advance(16);
    EXPECT_LT(fader.opacity(), partway);
    fader.fadeTo(1);
    frames.advance(240);
    EXPECT_EQ(fader.opacity(), 1);
    EXPECT_EQ(button->graphicsEffect(), nullptr);
}

// A solid red 40 x 40 block at (100, 100), shown.
QWidget* redBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setAutoFillBackground(true);
    QPalette pal = block->palette();
    pal.setColor(QPalette::Window, Qt::red);
    block->setPalette(pal);
    block->setGeometry(100, 100, 40, 40);
    block->show();
    return block;
}

TEST_F(MotionTest, AMovedPictureIsDrawnWhereItStandsNotWhereTheWidgetIs)
{
    // A solid block revealed from 50 % below: early on its top half is empty.
    QWidget* block = redBlock(&window);
    Reveal::attach(block, 0, RevealStyle{1000, 0.5, QEasingCurve::Linear});
    frames.advance(496); // half way: half seen, 10 px low
    const QImage shot = window.grab().toImage();
    const QColor top = shot.pixelColor(120, 104);
    const QColor low = shot.pixelColor(120, 136);
    EXPECT_LT(top.red() - top.green(), 20) << "the top stays clear while the block rises";
    EXPECT_GT(low.red(), low.green()) << "a faint block stands lower down";
}

// What the window shows on the screen, not a fresh render: a picture that
// rose into place leaves nothing of its earlier, lower frames behind it.
TEST_F(MotionTest, ARisingPictureLeavesNoTrailOnTheScreen)
{
    struct Case {
        const char* name;
        RevealStyle style;
    };
    const Case cases[] = {
        {"a fraction of its height", RevealStyle{320, 0.5, QEasingCurve::OutCubic}},
        {"a few pixels", RevealStyle{320, 0, QEasingCurve::OutCubic, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* block = redBlock(&window);
        ASSERT_NE(Reveal::attach(block, 0, c.style), nullptr);
        frames.advance(400);
        drain();
        ASSERT_EQ(block->graphicsEffect(), nullptr);
        QTest::qWait(20);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QImage fresh = window.grab().toImage();
        QString trail;
        for (int y = 90; y < 170; ++y) {
            for (int x = 90; x < 150; ++x) {
                if (shown.pixel(x, y) != fresh.pixel(x, y) && trail.size() < 60)
                    trail += u" (%1,%2)"_s.arg(x).arg(y);
            }
        }
        EXPECT_EQ(trail, QString()) << "left on the screen below the block, which ends at y=139";
        delete block;
        drain();
    }
}

} // namespace
} // namespace pelmora
