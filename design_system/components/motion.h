#pragma once

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLayout;
class QVariantAnimation;

namespace pelmora {

// The motions of screens and lists. Every one of them acts on the picture
// only: the widgets underneath take input at once, whatever the motion's
// progress, and a motion whose window is hidden or minimised (or with motion
// turned off) jumps to its end.
namespace motion {

// On by default; off in tools that only picture end states.
void setEnabled(bool enabled);
bool enabled();
// Whether a motion on this widget may play now.
bool canPlay(const QWidget* widget);
// Eases t (clamped to 0..1) along the curve.
qreal eased(const QEasingCurve& curve, qreal t);

} // namespace motion

// Draws its widget faded and moved (and scaled about its centre) without
// touching its geometry.
class MotionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit MotionEffect(QObject* parent = nullptr);
    void setFrame(qreal opacity, QPointF offset, qreal scale = 1);
    qreal opacity() const { return opacity_; }
    QPointF offset() const { return offset_; }
    qreal scale() const { return scale_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
    QPointF offset_;
    qreal scale_ = 1;
};

// How an element enters: it fades in and rises from a fraction of its own
// height (and a few pixels more) below its place, growing to its size.
struct RevealStyle {
    int durationMs = 360;
    qreal slide = 0.05;
    QEasingCurve curve = QEasingCurve::OutCubic;
    qreal risePx = 0;
    qreal fromScale = 1;
};

// A staggered entrance: the element is hidden from its first frame, waits
// `delayMs` after it is first shown, then enters once; it never replays.
class Reveal : public QObject {
    Q_OBJECT
public:
    static Reveal* attach(QWidget* widget, int delayMs, RevealStyle style = {});
    // The widget's reveal while it has not ended, or null.
    static Reveal* of(const QWidget* widget);
    // The picture's opacity, 1 for a widget without a running reveal.
    static qreal opacityOf(const QWidget* widget);

    int delayMs() const { return delayMs_; }
    const RevealStyle& style() const { return style_; }
    // Ends it now, in its end state.
    void finish();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Reveal(QWidget* widget, int delayMs, RevealStyle style);
    void start();
    void apply(qreal elapsedMs);

    QPointer<QWidget> widget_;
    QPointer<MotionEffect> effect_;
    QVariantAnimation* clock_ = nullptr;
    int delayMs_;
    RevealStyle style_;
    bool done_ = false;
};

// Fades a widget in or out and keeps it there; faded out, it is hidden.
class Fader : public QObject {
    Q_OBJECT
public:
    Fader(QWidget* widget, int durationMs, QEasingCurve curve = QEasingCurve::Linear);
    // To 1 shows the widget at once; to 0 hides it once it has faded.
    void fadeTo(qreal opacity);
    qreal opacity() const { return opacity_; }
    qreal target() const { return target_; }

private:
    void apply(qreal opacity);

    QPointer<QWidget> widget_;
    QVariantAnimation* anim_;
    qreal opacity_ = 1;
    qreal target_ = 1;
};

// Adds a plain holder of `child` to the layout in the child's place: the
// layout sizes and places the child exactly as it would the child alone,
// while the holder's box reaches past the child by `reach`, so what the child
// or its descendants draw just outside it is not cut at the holder's edge.
// The holder stays under its siblings, which keep the clicks where it
// overlaps them.
QWidget* addReachingHolder(QLayout* layout, QWidget* child, QMargins reach, Qt::Alignment alignment = {});
// The same for a widget that already keeps `reach` around what it shows
// (its size hints and limits include it).
void addReachingWidget(QLayout* layout, QWidget* widget, QMargins reach, Qt::Alignment alignment = {});

// The holder of a widget that draws with an effect of its own (a widget
// holds one effect at most): the motion moves the holder, which reaches past
// the child by its decoration reach (its shadow, its focus ring).
QWidget* motionHolder(QLayout* layout, QWidget* child, Qt::Alignment alignment = {});
// How far past its box a widget's decoration may draw, on each side.
QMargins decorationReach(const QWidget* widget);

// A picture of what a widget showed a moment ago, laid over the place it
// showed it and faded out; it takes no input, and lives until it has faded.
class SnapshotFade : public QWidget {
    Q_OBJECT
public:
    // Null when the motion cannot play (nothing is laid over then).
    static SnapshotFade* start(QWidget* host, const QRect& where, const QPixmap& picture, int durationMs,
                               QEasingCurve curve);
    // The fade laid over `host`, or null.
    static SnapshotFade* on(const QWidget* host);
    qreal opacity() const { return opacity_; }
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnapshotFade(QWidget* host, const QRect& where, const QPixmap& picture);

    QPixmap picture_;
    qreal opacity_ = 1;
    QVariantAnimation* anim_ = nullptr;
};

// What a widget shows now, for a cross-fade to what it shows next.
QPixmap snapshotOf(QWidget* widget);

// The old picture fades out over the widget along `out` while the widget
// fades in along `in`; both in `durationMs`. Nothing when the motion cannot play.
void crossFade(QWidget* widget, const QPixmap& before, int durationMs, QEasingCurve in, QEasingCurve out);

} // namespace pelmora
