/*
 * Shows a four-slide introduction that is paged by button, drag or wheel, then stores that it was
 * seen and routes on. IntroPage keeps the target slide, index_, apart from the fractional
 * position_: animateTo slides the position, while setIndex switches heroes, dots, button and Skip
 * at once. An IntroHero has an entrance animation and a clock-driven loop, and both ask for frames
 * through requestFrame. A pooled thread draws one frame at a time into a shared job and posts
 * frameDrawn to the GUI thread, which swaps it in and repaints. While frameRunning_ is set, the
 * job belongs to that thread.
 */
#include "vault_ui/auth/intro_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/motion.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/zavix_button.h"
#include "design_system/tokens/spacing_tokens.h"
#include "vault_ui/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QThreadPool>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace pelmora::ui {

namespace {

struct SlideText {
    const char* titleEn;
    const char* titleZh;
    const char* bodyEn;
    const char* bodyZh;
};

// Indexed by slide number, in the same order as kHeroBoxes; a slide added or moved in one must be
// added or moved in the other.
constexpr SlideText kSlides[kIntroSlideCount] = {
    {"Those passwords in Notes and spreadsheets? Delete them.", "记事本、Excel 里的密码,可以删了",
     "Notes, spreadsheets, screenshots, sticky notes — “just for now” turned into years. Now there’s a real place for "
     "them: encrypted on your own device, opened only by your master password.",
     "备忘录、表格、截图、便签 —— 当初想着「先记一下」,一存就是好几年。现在有个正经地方放了:加密存在你自己的设备上,只有主密码打得开。"},
    {"Strong passwords, generated for you", "一键生成,不用再记密码",
     "One tap per account. You remember one master password; Pelmora remembers the rest.",
     "每个账号一键生成高强度密码,自动存进保险库。你只记一个主密码,其余全交给它。"},
    {"Phone, laptop, browser — signed in everywhere", "手机、电脑、浏览器,一键登录",
     "Your vault follows you. Sites and apps fill in automatically, no copy-paste.",
     "所有设备打通,登录网站和 App 自动填好账号密码,不用再复制粘贴、来回找。"},
    {"Hand it to your AI assistant", "还能交给 AI 帮你打理",
     "Once you allow it, an AI assistant can look things up and tidy your vault — safely, and only what you opened "
     "up.",
     "授权后,AI 助手能安全地帮你查找、填写、整理密码 —— 这是别家还做不到的。"},
};

// In logical pixels. An illustration keeps this size whatever size its widget gets; only its
// centring follows the widget.
constexpr QSize kHeroBoxes[kIntroSlideCount] = {{260, 260}, {260, 260}, {280, 280}, {280, 260}};

// The page: the skip bar, each slide's text under its hero, the button row;
// and its timings.
struct IntroPageMetrics {
    int barHeight = 44;
    int bodyMaxWidth = 340;
    int buttonMaxWidth = 360;
    int heroStretch = 6;
    int heroEntryMs = 900;
    int skipFadeMs = 200;
    int pageMs = 360;
};
constexpr IntroPageMetrics kIntroPage{};

// The page dots: the current one long and in the accent colour; the change
// of dot grows and shrinks into place.
class IntroDots : public ThemedWidget {
public:
    static constexpr int kMotionMs = 260;
    static constexpr int kDotHeight = 4;
    static constexpr qreal kDotRadius = kDotHeight / 2.0;
    static constexpr int kDotGap = 8;
    static constexpr int kDotLength = 6;
    static constexpr int kCurrentLength = 22;

    IntroDots(QWidget* parent) : ThemedWidget(parent)
    {
        setFixedHeight(kDotHeight);
        anim_ = new QVariantAnimation(this);
        anim_->setStartValue(0.0);
        anim_->setEndValue(1.0);
        anim_->setDuration(kMotionMs);
        anim_->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // Values reported while the animation is not running are ignored, so the progress that
            // setCurrent has just set is not overwritten.
            if (anim_->state() != QAbstractAnimation::Running)
                return;
            // If motion is switched off halfway through, the dots jump to their end state and the
            // animation stops early.
            progress_ = motion::canPlay(this) ? v.toReal() : 1.0;
            if (progress_ >= 1)
                anim_->stop();
            update();
        });
    }
    void setCurrent(int index)
    {
        if (index == current_)
            return;
        // From wherever the dots stand now.
        for (int i = 0; i < kIntroSlideCount; ++i)
            from_[size_t(i)] = blend(i);
        // Changed only after the loop above, because blend works from current_ and progress_: the
        // snapshot has to be taken with the old pair.
        current_ = index;
        progress_ = 0;
        anim_->stop();
        if (motion::canPlay(this))
            anim_->start();
        else
            progress_ = 1;
        update();
    }
    // How long and how accent-coloured (0..1) dot i is drawn now.
    QPointF blend(int i) const
    {
        // x is the length, y the share of accent. A dot becoming current from rest goes from (6,
        // 0) to (22, 1), so at progress 0.5 it is 14 long and half accent.
        const QPointF to(i == current_ ? kCurrentLength : kDotLength, i == current_ ? 1 : 0);
        return from_[size_t(i)] + (to - from_[size_t(i)]) * progress_;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal total = 0;
        for (int i = 0; i < kIntroSlideCount; ++i)
            total += blend(i).x() + kDotGap;
        // With resting dots, total is 22 + 3 * 6 + 4 * 8 = 72. In a width of 400, x starts at 164
        // + 4 = 168, which centres the 64 pixels from the first dot to the last.
        qreal x = (width() - total) / 2 + kDotGap / 2.0; // the last gap, split either side
        for (int i = 0; i < kIntroSlideCount; ++i) {
            const QPointF d = blend(i);
            p.setBrush(mixColors(scheme().border, scheme().accent, d.y()));
            p.drawRoundedRect(QRectF(x, 0, d.x(), kDotHeight), kDotRadius, kDotRadius);
            x += d.x() + kDotGap;
        }
    }

private:
    static QColor mixColors(const QColor& a, const QColor& b, qreal t)
    {
        const auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
        return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                                float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
    }

    int current_ = 0;
    qreal progress_ = 1;
    // Matches current_ = 0 at rest. While progress_ is 1 blend returns the target alone, so these
    // values carry no weight until setCurrent replaces them.
    std::array<QPointF, kIntroSlideCount> from_{QPointF(22, 1), QPointF(6, 0), QPointF(6, 0), QPointF(6, 0)};
    QVariantAnimation* anim_;
};

} // namespace

// The slide number indexes kHeroBoxes without a clamp here, so it must be in 0..kIntroSlideCount -
// 1.
IntroHero::IntroHero(int slide, QWidget* parent) : ThemedWidget(parent), slide_(slide)
{
    setMinimumSize(kHeroBoxes[slide].width() / 2, kHeroBoxes[slide].height() / 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    entryAnim_ = new QVariantAnimation(this);
    entryAnim_->setStartValue(0.0);
    entryAnim_->setEndValue(1.0);
    entryAnim_->setDuration(kIntroPage.heroEntryMs);
    // The raw value runs linearly; frameInput applies the easing. Clearing restingStill_ makes the
    // loop draw once more after the entrance, even where its picture stands still.
    connect(entryAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        entry_ = v.toReal();
        restingStill_ = false;
        requestFrame();
    });
    mailbox_->receiver = this;
}

// Waits while a pooled thread is posting its result, then clears the receiver so that a frame
// finishing later posts nothing. That thread holds its own shared pointers to the job and the
// mailbox, so both outlive the hero if need be.
IntroHero::~IntroHero()
{
    const QMutexLocker lock(&mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

QSize introHeroBox(int slide)
{
    return kHeroBoxes[std::clamp(slide, 0, kIntroSlideCount - 1)];
}

void IntroHero::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active) {
        // Stopped first so that start begins again from 0: the entrance replays on each
        // activation, while the loop goes on from its old value.
        entryAnim_->stop();
        entryAnim_->start();
    } else {
        // Both freeze where they are.
        entryAnim_->stop();
    }
    updateLoop();
}

bool IntroHero::isSeen() const
{
    if (!isVisible())
        return false;
    const QWidget* top = window();
    if (top->isMinimized())
        return false;
    const QWindow* handle = top->windowHandle();
    // A window without a native handle yet has no exposure to ask about, so a visible widget in it
    // counts as seen.
    return !handle || handle->isExposed();
}

void IntroHero::updateLoop()
{
    // Every change of activity or visibility ends up here, and a call that changes nothing returns
    // at once. That also keeps clock() from being needed while the page is still being built and
    // nothing is visible.
    const bool run = active_ && isSeen();
    if (run == looping_)
        return;
    // At rest the value stays where the loop stood.
    if (!run && clock().nowMs() >= loopSinceMs_)
        loop_ = loopAt(clock().nowMs());
    looping_ = run;
    loopTick_.cancel();
    if (run) {
        // Resumes where it rested.
        loopFrom_ = loop_;
        loopSinceMs_ = clock().nowMs();
        // Far enough back that the first step is due at any stride, yet halved so that tick -
        // drawnTick_ cannot overflow.
        drawnTick_ = std::numeric_limits<qint64>::min() / 2;
        restingStill_ = false;
        loopTick_ = clock().singleShot(kIntroLoopFrameMs, [this] { tickLoop(); });
    }
}

platform::Scheduler& IntroHero::clock()
{
    // Needs an overlay host to be found for this widget, so it is called only once the loop
    // starts, stops or runs.
    return OverlayHost::of(this)->scheduler();
}

void IntroHero::tickLoop()
{
    const qint64 now = clock().nowMs();
    if (now < loopSinceMs_) {
        // The wall clock was set back: go on from the frame on show.
        loopFrom_ = loop_;
        loopSinceMs_ = now;
    }
    const qint64 elapsed = now - loopSinceMs_;
    loop_ = loopAt(now);
    // The entrance draws every one of its frames with the loop's value.
    const bool entering = entryAnim_->state() == QAbstractAnimation::Running;
    if (!entering && loopFrameDue(elapsed / kIntroLoopFrameMs))
        requestFrame();
    // On the loop's own frame grid, however late this step ran; past the
    // entrance, no sooner than its picture can change: a wake-up costs too.
    qint64 next = elapsed / kIntroLoopFrameMs + 1;
    // During the entrance the loop steps on every grid point, so that the entrance's frames, which
    // read loop_, get a fresh value.
    if (!entering) {
        const int stride = introLoopStride(slide_, loop_);
        if (stride == 0) {
            // The picture stands still, so sleep until the loop value wraps, rounded up to the
            // grid. With a period of, say, 4000 ms, loop_ 0.9 and elapsed 120, toEnd is 400 and
            // the next step is (520 + 49) / 50 = 11, at 550 ms. This relies on a stride of 0
            // holding until the value wraps.
            const qint64 toEnd = qint64(std::ceil((1 - loop_) * introLoopPeriodMs(slide_)));
            next = std::max(next, (elapsed + toEnd + kIntroLoopFrameMs - 1) / kIntroLoopFrameMs);
        } else {
            // With the last drawing at step 10 and a stride of 3, the next wake-up is at step 13;
            // the steps between would draw nothing.
            next = std::max(next, drawnTick_ + stride);
        }
    }
    // Timed from the start of the loop, so lateness does not add up: at elapsed 120 the next step
    // is 3 and the wait 150 - 120 = 30 ms. As next is past elapsed / kIntroLoopFrameMs, the wait
    // is at least 1 ms.
    loopTick_ = clock().singleShot(next * kIntroLoopFrameMs - elapsed, [this] { tickLoop(); });
}

// From 0.75, half a period later gives 1.25, wrapped to 0.25. Callers first rule out a time before
// loopSinceMs_, which could give a negative value.
qreal IntroHero::loopAt(qint64 nowMs) const
{
    return std::fmod(loopFrom_ + qreal(nowMs - loopSinceMs_) / introLoopPeriodMs(slide_), 1.0);
}

qreal IntroHero::loop() const
{
    if (!looping_)
        return loop_;
    // Asks the scheduler directly because clock() is not const; nothing in the hero is changed.
    const qint64 now = OverlayHost::of(const_cast<IntroHero*>(this))->scheduler().nowMs();
    return now < loopSinceMs_ ? loop_ : loopAt(now);
}

// Not a plain query: answering true records the step as drawn, so call it once per step and
// request a frame when it says so. The canvas is compared with the last finished frame, so after a
// resize steps stay due until a frame of the new size has arrived.
bool IntroHero::loopFrameDue(qint64 tick)
{
    const int stride = introLoopStride(slide_, loop_);
    // A new size or scheme is drawn at the next step, still or not.
    const bool kept = frameFor_.sameCanvas(frameInput());
    if (stride == 0) {
        if (restingStill_ && kept)
            return false;
        restingStill_ = true;
    } else {
        restingStill_ = false;
        // With a stride of 3 and a drawing at step 10, steps 11 and 12 are skipped and step 13
        // draws.
        if (kept && tick - drawnTick_ < stride)
            return false;
    }
    drawnTick_ = tick;
    return true;
}

void IntroHero::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // The window's state and exposure tell whether anyone can see the loop.
    QWidget* top = window();
    // Done on every show because the hero may be in another window by then. Installing the same
    // filter twice does not make it run twice. Window state changes reach the widget, exposure its
    // QWindow, so both are watched.
    top->installEventFilter(this);
    if (QWindow* handle = top->windowHandle())
        handle->installEventFilter(this);
    updateLoop();
}

void IntroHero::hideEvent(QHideEvent* event)
{
    ThemedWidget::hideEvent(event);
    updateLoop();
}

bool IntroHero::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange:
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
        updateLoop();
        break;
    default: break;
    }
    return ThemedWidget::eventFilter(watched, event);
}

// The box centred in the widget, grown by the overhang. A 260 x 260 box in a 300 x 300 widget
// gives (-4, -4) and 308 x 308; the part outside the widget is clipped when painted.
QRect IntroHero::illustrationRect() const
{
    const QSize box = kHeroBoxes[slide_];
    const int m = kIntroHeroOverhang;
    return QRect((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height())
        .adjusted(-m, -m, m, m);
}

// A frame still being drawn may arrive after this, but with neither animation running paintEvent
// draws in place from the values set here.
void IntroHero::freezeAt(qreal entry, qreal loop)
{
    active_ = false;
    looping_ = false;
    entryAnim_->stop();
    loopTick_.cancel();
    entry_ = entry;
    loop_ = loop;
    update();
}

// Entry and loop values are left out on purpose: a frame a step behind may stand in, one of
// another size or colour may not. A default-made input has an empty rect and so matches no hero's
// frame.
bool IntroFrameInput::sameCanvas(const IntroFrameInput& other) const
{
    return slide == other.slide && rect == other.rect && area == other.area && dpr == other.dpr &&
           palette.accent == other.palette.accent && palette.surface == other.palette.surface;
}

void renderIntroFrame(const IntroFrameInput& input, QImage& canvas, IntroGlowCache* glows)
{
    const QSize pixels = (QSizeF(input.rect.size()) * input.dpr).toSize();
    // The canvas is reused from frame to frame and remade only when its size or format no longer
    // fits. For a 308 x 308 rect at a ratio of 1.5 it is 462 x 462 pixels.
    if (canvas.size() != pixels || canvas.format() != QImage::Format_ARGB32_Premultiplied)
        canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(input.dpr);
    // The reused canvas still holds an older frame, which would show through the new one.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    // The painting uses widget coordinates; this puts the top left corner of rect, often negative,
    // at the canvas origin.
    p.translate(-input.rect.topLeft());
    paintIntroHero(p, input.slide, input.area, input.entry, input.loop, input.palette, glows);
}

QRect introChangedPixels(const QImage& a, const QImage& b)
{
    // Also the way a first frame is handled: compared with a null image the sizes differ, so the
    // whole frame counts as changed.
    if (a.size() != b.size() || a.format() != b.format() || a.devicePixelRatio() != b.devicePixelRatio())
        return a.rect();
    const int w = a.width();
    const int h = a.height();
    // Compares no more than the bytes of the pixels, since padding at the end of a row may differ
    // without meaning.
    const auto rowBytes = size_t(a.bytesPerLine()) < size_t(w) * size_t(a.depth()) / 8 ? size_t(a.bytesPerLine())
                                                                                    : size_t(w) * size_t(a.depth()) / 8;
    const auto sameRow = [&](int y) { return std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) == 0; };
    int top = 0;
    while (top < h && sameRow(top))
        ++top;
    if (top == h)
        return {};
    // Row top is known to differ, so the search can stop there without comparing it again.
    int bottom = h - 1;
    while (bottom > top && sameRow(bottom))
        --bottom;
    if (a.depth() != 32)
        return QRect(0, top, w, bottom - top + 1);
    // Starts as an empty span. Each row is searched only outside the span found so far: once
    // columns 5 to 9 are known to differ, later rows look just left of 5 and right of 9. Row top
    // differs, so the span is filled by the end.
    int left = w;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* pa = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const quint32*>(b.constScanLine(y));
        int x = 0;
        while (x < left && pa[x] == pb[x])
            ++x;
        left = std::min(left, x);
        int r = w - 1;
        while (r > right && pa[r] == pb[r])
            --r;
        right = std::max(right, r);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool IntroHero::isMoving() const
{
    return looping_ || entryAnim_->state() == QAbstractAnimation::Running;
}

IntroFrameInput IntroHero::frameInput() const
{
    IntroFrameInput in;
    in.slide = slide_;
    in.rect = illustrationRect();
    const QSize box = kHeroBoxes[slide_];
    in.area = QRectF((width() - box.width()) / 2.0, (height() - box.height()) / 2.0, box.width(), box.height());
    in.dpr = devicePixelRatioF();
    // Cubic ease-out: an entry of 0.5 becomes 1 - 0.125 = 0.875.
    in.entry = 1 - std::pow(1 - std::clamp(entry_, 0.0, 1.0), 3);
    // The value of the loop's last step, not loop(), so frames and in-place painting agree on it.
    in.loop = loop_;
    in.palette = IntroPalette{scheme().accent, scheme().surface};
    return in;
}

void IntroHero::requestFrame()
{
    // Nobody sees it: the next show repaints from where the motion is.
    if (!isSeen())
        return;
    // Requests made while a frame is being drawn merge into one; the follow-up takes the values of
    // the moment it starts, so outdated frames are never queued.
    if (frameRunning_) {
        frameWanted_ = true;
        return;
    }
    frameWanted_ = false;
    // The job may be written here only because no frame is running. From the start call below
    // until frameDrawn it must be left alone on this thread.
    job_->input = frameInput();
    // What the screen shows, if it is the last frame: only what differs
    // from it is repainted.
    job_->shown = frameOnScreen_ ? frame_ : QImage();
    frameRunning_ = true;
    // On a pooled thread Qt fills each shape on that thread alone.
    QThreadPool::globalInstance()->start([mailbox = mailbox_, job = job_] {
        renderIntroFrame(job->input, job->canvas, &job->glows);
        job->changed = introChangedPixels(job->canvas, job->shown);
        // Let go here, so the canvas it becomes is painted without a copy.
        job->shown = QImage();
        // Held while the call is posted, so the hero cannot be destroyed between the check and the
        // post. A call already posted is dropped by Qt when the hero goes.
        const QMutexLocker lock(&mailbox->mutex);
        if (QObject* hero = mailbox->receiver)
            QMetaObject::invokeMethod(
                hero, [hero] { static_cast<IntroHero*>(hero)->frameDrawn(); }, Qt::QueuedConnection);
    });
}

void IntroHero::frameDrawn()
{
    frameRunning_ = false;
    // The previous frame becomes the next canvas. frameFor_ must change together with frame_, as
    // paintEvent uses it to place the image and to judge whether it still fits.
    std::swap(frame_, job_->canvas);
    frameFor_ = job_->input;
    // A frame that finishes after the window went away is kept, not shown.
    if (!isSeen()) {
        // With frameOnScreen_ cleared, the next frame is compared with nothing and so repainted
        // whole.
        frameWanted_ = false;
        frameOnScreen_ = false;
        return;
    }
    const QRect changed = job_->changed;
    if (!changed.isEmpty()) {
        const qreal dpr = frameFor_.dpr;
        // From device to logical pixels: at a ratio of 1.5, changed column 15 is at 10. Aligning
        // the rectangle outwards below keeps partly covered pixels inside the repaint.
        const QRectF area(changed.x() / dpr, changed.y() / dpr, changed.width() / dpr, changed.height() / dpr);
        // Painted now rather than through a posted update: one wake-up less a frame.
        repaint(area.translated(frameFor_.rect.topLeft()).toAlignedRect() & frameFor_.rect);
    }
    frameOnScreen_ = true;
    if (frameWanted_)
        requestFrame();
}

void IntroHero::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    const IntroFrameInput now = frameInput();
    // While it moves the last frame drawn stands in; at rest the frame is
    // drawn here, exactly at the values it rests at.
    if (isMoving() && !frame_.isNull() && frameFor_.sameCanvas(now)) {
        p.drawImage(frameFor_.rect.topLeft(), frame_);
        return;
    }
    // Drawn without the glow cache, which belongs to the job and may be in use on the pooled
    // thread. The screen then no longer shows frame_, so the next frame must not be compared with
    // it.
    paintIntroHero(p, slide_, now.area, now.entry, now.loop, now.palette);
    frameOnScreen_ = false;
}

IntroPage::IntroPage(rx::Container& container, QWidget* parent) : ThemedWidget(parent), container_(container)
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kSpace24, kSpace0, kSpace24, kSpace0);
    bar->addStretch(1);
    skip_ = new AuthLink(pick(this, "Skip", "跳过"), [this] {
        // Gone on the last slide, also while it fades.
        if (index_ == kIntroSlideCount - 1)
            return;
        runDetached(finish(), container_.read(loggerProvider), QStringLiteral("introduction finish failed: "));
    });
    skip_->setFaint(true);
    bar->addWidget(skip_);
    skipFade_ = new Fader(skip_, kIntroPage.skipFadeMs);
    auto* barHolder = new QWidget(this);
    // A fixed height keeps the slides from shifting whatever Skip does.
    barHolder->setFixedHeight(kIntroPage.barHeight);
    barHolder->setLayout(bar);
    rows->addWidget(barHolder);

    pager_ = new QWidget(this);
    pager_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    rows->addWidget(pager_, 1);
    for (int i = 0; i < kIntroSlideCount; ++i) {
        // Not put in a layout of the pager: placeSlides sets the geometry by hand, which is what
        // lets the slides move sideways.
        auto* slide = new QWidget(pager_);
        auto* slideRows = new QVBoxLayout(slide);
        slideRows->setContentsMargins(kSpace32, kSpace0, kSpace32, kSpace0);
        slideRows->setSpacing(kSpace0);
        auto* hero = new IntroHero(i, slide);
        slideRows->addWidget(hero, kIntroPage.heroStretch);
        ZavixLabel* title = authLabel(pick(this, kSlides[i].titleEn, kSlides[i].titleZh), authStyle(25, 600, 0.2, 1.25),
                                      ZavixColorRole::text, slide, Qt::AlignHCenter);
        slideRows->addWidget(title);
        slideRows->addSpacing(kSpace14);
        ZavixLabel* body = authLabel(pick(this, kSlides[i].bodyEn, kSlides[i].bodyZh), authStyle(15, 400, 0, 1.6),
                                     ZavixColorRole::textSecondary, slide, Qt::AlignHCenter);
        body->setMaximumWidth(kIntroPage.bodyMaxWidth);
        slideRows->addWidget(body, 0, Qt::AlignHCenter);
        slideRows->addStretch(1);
        slides_.append(slide);
        heroes_.append(hero);
    }

    rows->addSpacing(kSpace16);
    dots_ = new IntroDots(this);
    rows->addWidget(dots_);
    rows->addSpacing(kSpace16);
    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::lg;
    primary.fullWidth = true;
    button_ = new ZavixButton(pick(this, "Next", "下一步"), [this] { next(); }, primary, this);
    button_->setMaximumWidth(kIntroPage.buttonMaxWidth);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(kSpace32, kSpace0, kSpace32, kSpace32);
    buttonRow->addWidget(button_);
    rows->addLayout(buttonRow);
    setFocusProxy(button_);

    pageAnim_ = new QVariantAnimation(this);
    pageAnim_->setDuration(kIntroPage.pageMs);
    pageAnim_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(pageAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toReal();
        placeSlides();
    });
    connect(pageAnim_, &QVariantAnimation::finished, this, [this] {
        // Emitted when a move reaches its end, not when a drag stops it midway. The step is
        // cleared before animateTo starts the next move, so it is taken once.
        const int step = std::exchange(queuedStep_, 0);
        if (step != 0)
            animateTo(index_ + step);
    });
    // Comes last because it uses the heroes, dots, button, Skip and its fader.
    setIndex(0);
}

QPointF IntroPage::dotLook(int dot) const
{
    return static_cast<IntroDots*>(dots_)->blend(dot);
}

qreal IntroPage::skipOpacity() const
{
    return skipFade_->opacity();
}

QRect IntroPage::pagerRect() const
{
    return pager_->geometry();
}

void IntroPage::placeSlides()
{
    const int w = pager_->width();
    // At position 0.25 and a width of 400, slide 0 stands at -100, slide 1 at 300 and slide 2 at
    // 700.
    for (int i = 0; i < slides_.size(); ++i)
        slides_[i]->setGeometry(int(std::lround((i - position_) * w)), 0, w, pager_->height());
}

void IntroPage::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // The position is kept in pages, so a new width needs nothing but placing the slides again.
    placeSlides();
}

// Takes effect as a move begins, not when it lands. Setting the same index again does not replay
// the entrance, since setActive ignores an unchanged state.
void IntroPage::setIndex(int index)
{
    index_ = std::clamp(index, 0, kIntroSlideCount - 1);
    for (int i = 0; i < heroes_.size(); ++i)
        heroes_[i]->setActive(i == index_);
    static_cast<IntroDots*>(dots_)->setCurrent(index_);
    const bool last = index_ == kIntroSlideCount - 1;
    button_->setLabel(last ? pick(this, "Get started", "开始使用") : pick(this, "Next", "下一步"));
    // On the last slide Skip fades away and takes no input from the start.
    skip_->setAttribute(Qt::WA_TransparentForMouseEvents, last);
    skip_->setFocusPolicy(last ? Qt::NoFocus : Qt::StrongFocus);
    skipFade_->fadeTo(last ? 0 : 1);
}

void IntroPage::animateTo(int index)
{
    index = std::clamp(index, 0, kIntroSlideCount - 1);
    // Already resting there (a turn past either end): nothing to move.
    if (index == index_ && position_ == qreal(index) && pageAnim_->state() != QAbstractAnimation::Running) {
        setIndex(index);
        return;
    }
    // Starts from the position on show, so a new target in mid-move causes no jump. The duration
    // is the same for any distance.
    pageAnim_->stop();
    pageAnim_->setStartValue(position_);
    pageAnim_->setEndValue(qreal(index));
    pageAnim_->start();
    setIndex(index);
}

void IntroPage::goToSlide(int index)
{
    animateTo(index);
}

void IntroPage::next()
{
    // Counts from the page nearest the view rather than from index_: a second press at position
    // 0.3 aims at page 1 again, one at 0.6 at page 2. Once the last slide is the target, a press
    // finishes even if the page is still moving.
    if (index_ < kIntroSlideCount - 1)
        animateTo(int(std::lround(position_)) + 1);
    else
        runDetached(finish(), container_.read(loggerProvider), QStringLiteral("introduction finish failed: "));
}

QCoro::Task<> IntroPage::finish()
{
    // The page may be destroyed while the store is awaited. Only this guard and the locals are
    // used after that, and the shared pointer holds the preferences service meanwhile.
    const QPointer<IntroPage> self(this);
    rx::Container& container = container_;
    std::shared_ptr<PreferencesService> preferences = container.read(preferencesServiceProvider);
    QCoro::Task<void> store = preferences->setIntroSeen();
    co_await store; // a failure leaves the flag and the page as they were
    if (!self)
        co_return;
    // Reached only after the store succeeded; the flag is set before the route changes.
    container.set(introSeenProvider, true);
    routerGo(container, QStringLiteral("/welcome"));
}

void IntroPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pagerRect().contains(event->position().toPoint())) {
        dragging_ = true;
        dragStartX_ = event->position().x();
        dragStartPosition_ = position_;
        // Grabbing the page drops a waiting wheel turn and holds the slides where they are, even
        // in mid-move.
        queuedStep_ = 0;
        pageAnim_->stop();
    }
}

void IntroPage::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || pager_->width() <= 0)
        return;
    // Dragging left moves forward: from page 1, 100 pixels left at a width of 400 gives 1.25. The
    // clamp stops the slides at the first and last page.
    position_ = std::clamp(dragStartPosition_ - (event->position().x() - dragStartX_) / pager_->width(), 0.0,
                           qreal(kIntroSlideCount - 1));
    placeSlides();
}

void IntroPage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    dragging_ = false;
    const qreal moved = position_ - dragStartPosition_;
    // A drag turns at most one page, counted from the page nearest its start. At a width of 400 it
    // takes more than 80 pixels; less slides back. A drag from 0 to 2.5 still lands on page 1.
    int target = int(std::lround(dragStartPosition_));
    if (moved > 0.2)
        target += 1;
    else if (moved < -0.2)
        target -= 1;
    Q_UNUSED(event);
    animateTo(target);
}

void IntroPage::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The stronger axis decides, the vertical one on a tie. A negative turn goes to the next
    // slide, a positive one back.
    const int turn = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    const int step = turn < 0 ? 1 : turn > 0 ? -1 : 0;
    if (step == 0)
        return;
    // A turn made while the page still moves is kept for when it lands: two
    // quick turns reach the page after next. One is kept, so a burst of
    // events from one swipe does not run through every page.
    if (pageAnim_->state() == QAbstractAnimation::Running) {
        // A later turn replaces the one kept, so forward and then back during one move leaves -1.
        queuedStep_ = step;
        return;
    }
    animateTo(index_ + step);
}

void IntroPage::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    const QColor background = scheme().background;
    const QColor accentColor = scheme().accent;
    // Rebuilt only when the pixel size, scale or one of the two colours changes; frames of the
    // heroes above otherwise just copy the pixmap.
    if (background_.size() != pixels || background_.devicePixelRatio() != dpr ||
        backgroundFor_ != std::pair{background.rgba(), accentColor.rgba()}) {
        background_ = QPixmap(pixels);
        background_.setDevicePixelRatio(dpr);
        backgroundFor_ = {background.rgba(), accentColor.rgba()};
        QPainter p(&background_);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), background);
        // A wide glow from above the top edge, faded out entirely within 220 px
        // of the top: an ellipse, so it ends nowhere in a hard edge.
        const QRectF band(0, -120, width(), 340);
        // A circle of radius 1, stretched and then moved by the brush transform. At a width of 400
        // it becomes an ellipse centred at (200, -120), 180 wide and 340 high to either side, so
        // it ends at y = 220. Beyond it the last, fully transparent colour continues, so filling
        // the whole page is harmless.
        QRadialGradient glow(QPointF(0, 0), 1);
        QColor accent = accentColor;
        accent.setAlphaF(0.10);
        glow.setColorAt(0, accent);
        accent.setAlphaF(0);
        glow.setColorAt(1, accent);
        QBrush brush(glow);
        brush.setTransform(QTransform::fromScale(0.9 * std::max(band.width(), band.height()) / 2, band.height()) *
                           QTransform::fromTranslate(band.center().x(), band.top()));
        p.fillRect(rect(), brush);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
}

} // namespace pelmora::ui
