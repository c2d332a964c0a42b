#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QMutex>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace pelmora {
class ZavixButton;
class Fader;
}

namespace pelmora::ui {

class AuthLink;

// The illustration palette: the accent and the surface colour.
struct IntroPalette {
    QColor accent;
    QColor surface;
    // The accent mixed 35 % of the way towards white.
    QColor light() const;
};

inline constexpr int kIntroSlideCount = 4;

// The glows of an illustration's last frame, kept as drawn on the device:
// stroking them is most of a frame's cost, and most of them stand still
// from frame to frame. One frame at a time uses a cache.
struct IntroGlowCache {
    struct Sprite {
        QPainterPath path;
        QTransform device;
        qreal strength = 0;
        QColor color;
        qreal opacity = -1;
        QRect at; // in device pixels
        QImage image;
        bool drawn = false;
        bool used = false;
    };
    std::vector<Sprite> sprites;
};

// One frame of a slide's illustration, a pure function of the eased entry
// value (0..1), the loop value (0..1) and the palette, centred in `box`.
// With `glows`, glows that stand as in the frame before are not stroked again.
void paintIntroHero(QPainter& painter, int slide, const QRectF& box, qreal entry, qreal loop,
                    const IntroPalette& palette, IntroGlowCache* glows = nullptr);
// The loop period of a slide, in milliseconds.
int introLoopPeriodMs(int slide);
// The box a slide's illustration is drawn in, and how far beyond it its
// glows may reach: what a repaint of the illustration covers.
QSize introHeroBox(int slide);
inline constexpr int kIntroHeroOverhang = 24;
// The loop is drawn once per this many milliseconds, on the window's
// scheduler rather than Qt's 60 Hz animation timer: it moves slowly, and
// every wake-up and frame costs processor time while nobody touches the page.
inline constexpr int kIntroLoopFrameMs = 50;
// How many of the loop's frame times one of its drawings stands for at loop
// value `loop`: 1 where it moves, more where it moves by well under a pixel
// per frame time, 0 where the picture stands still (drawn once as it comes to
// rest). The loop's value keeps its pace either way.
int introLoopStride(int slide, qreal loop);

// What one frame of an illustration is drawn from, and where: `rect` is the
// widget's area the frame covers (the box and its overhang), `area` the box.
struct IntroFrameInput {
    int slide = 0;
    QRect rect;
    QRectF area;
    qreal dpr = 1;
    qreal entry = 0; // eased
    qreal loop = 0;
    IntroPalette palette;
    // Whether a frame drawn for `other` may stand in for one of these values.
    bool sameCanvas(const IntroFrameInput& other) const;
};
// One frame drawn into `canvas`, made (or remade) to cover `input.rect`.
void renderIntroFrame(const IntroFrameInput& input, QImage& canvas, IntroGlowCache* glows = nullptr);
// The smallest rectangle, in `a`'s pixels, that holds every pixel where `a`
// and `b` differ: empty when they are the same, all of `a` when their sizes,
// formats or scales differ.
QRect introChangedPixels(const QImage& a, const QImage& b);

// A slide's illustration: replays its 900 ms entrance each time it becomes
// active, resumes its loop where it stopped, and is still while inactive.
// The loop also rests while the illustration cannot be seen: hidden, its
// window minimised or not exposed (covered). While it moves, its frames are
// drawn on a thread of the global pool and shown once drawn: drawn on the GUI
// thread, Qt hands every large fill of a frame to that pool and waits for it,
// dozens of thread wake-ups a frame that cost more than the drawing.
class IntroHero : public ThemedWidget {
    Q_OBJECT
public:
    IntroHero(int slide, QWidget* parent = nullptr);
    ~IntroHero() override;
    void setActive(bool active);
    bool isActive() const { return active_; }
    // Whether the loop is running now.
    bool isLooping() const { return looping_; }
    qreal entry() const { return entry_; }
    // The loop's value now: it runs on the clock between the frames it draws.
    qreal loop() const;
    int paintCount() const { return paints_; }
    // Stops both animations at the given values (entry before easing): one
    // fixed frame for pictures and measurements.
    void freezeAt(qreal entry, qreal loop);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the loop exactly while active and seen.
    void updateLoop();
    // The loop's clock: the window's scheduler.
    platform::Scheduler& clock();
    // One step of the loop: its value from the clock, a frame, the next step.
    void tickLoop();
    qreal loopAt(qint64 nowMs) const;
    bool isSeen() const;
    QRect illustrationRect() const;
    bool isMoving() const;
    IntroFrameInput frameInput() const;
    // Whether the loop's step `tick` (frame times since it resumed) draws.
    bool loopFrameDue(qint64 tick);
    // The next frame of the motion: drawn off the GUI thread, one at a time.
    void requestFrame();
    void frameDrawn();

    int slide_;
    bool active_ = false;
    bool looping_ = false;
    qreal entry_ = 0;
    qreal loop_ = 0;
    int paints_ = 0;
    QVariantAnimation* entryAnim_;
    // The running loop: its value `loopFrom_` at `loopSinceMs_` on the clock,
    // and its next step.
    qreal loopFrom_ = 0;
    qint64 loopSinceMs_ = 0;
    platform::TimerHandle loopTick_;
    // The loop's last step that drew, and whether what it drew stands still.
    qint64 drawnTick_ = 0;
    bool restingStill_ = false;
    // A frame in the making and the canvas it is drawn on; once drawn, the
    // canvas and the frame on show trade places, so no frame allocates. Only
    // the pixels that differ from the frame on show are repainted.
    struct FrameJob {
        IntroFrameInput input;
        QImage canvas;
        IntroGlowCache glows;
        QImage shown;   // the frame on show, read while the next is drawn
        QRect changed;  // in canvas pixels
    };
    std::shared_ptr<FrameJob> job_ = std::make_shared<FrameJob>();
    // Where a pooled frame reports that it is drawn: one posted call, to
    // the hero while it lives (a frame may end after it is gone).
    struct FrameMailbox {
        QMutex mutex;
        QObject* receiver = nullptr;
    };
    std::shared_ptr<FrameMailbox> mailbox_ = std::make_shared<FrameMailbox>();
    bool frameRunning_ = false;
    bool frameWanted_ = false;
    QImage frame_;
    IntroFrameInput frameFor_;
    // Whether the screen shows frame_ (not a picture painted in place).
    bool frameOnScreen_ = false;
};

// "/intro": four slides, Skip, page dots and Next / Get started.
class IntroPage : public ThemedWidget {
    Q_OBJECT
public:
    IntroPage(rx::Container& container, QWidget* parent = nullptr);

    int currentIndex() const { return index_; }
    // Where the pager stands, in pages (fractional while it moves).
    qreal pagePosition() const { return position_; }
    ZavixButton* mainButton() const { return button_; }
    AuthLink* skipLink() const { return skip_; }
    // Dot i as drawn now: its width and how far it has turned accent (0..1).
    QPointF dotLook(int dot) const;
    qreal skipOpacity() const;
    IntroHero* hero(int slide) const { return heroes_.value(slide); }

    // The main button: the next slide, or finishing on the last.
    void next();
    // Shows a slide as a swipe would.
    void goToSlide(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QCoro::Task<> finish();
    void setIndex(int index);
    void animateTo(int index);
    void placeSlides();
    QRect pagerRect() const;

    rx::Container& container_;
    int index_ = 0;
    qreal position_ = 0; // in pages
    qreal dragStartX_ = 0;
    qreal dragStartPosition_ = 0;
    bool dragging_ = false;
    // A wheel turn made while the page moves: -1, 0 or +1, taken when it lands.
    int queuedStep_ = 0;
    QWidget* pager_;
    QList<QWidget*> slides_;
    QList<IntroHero*> heroes_;
    QWidget* dots_;
    AuthLink* skip_;
    Fader* skipFade_;
    ZavixButton* button_;
    QVariantAnimation* pageAnim_;
    // The still background, drawn once per size and scheme: the motion
    // above it repaints it every frame.
    QPixmap background_;
    std::pair<QRgb, QRgb> backgroundFor_{};
};

} // namespace pelmora::ui
