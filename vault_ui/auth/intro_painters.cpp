#include "vault_ui/auth/intro_page.h"

#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace pelmora::ui {

namespace {

constexpr qreal kPi = std::numbers::pi;

// A glow is its shape stroked a few times, wider and fainter each time; a
// glowing dot is a core over a fading disc.
struct GlowMetrics {
    int passes = 3;
    qreal passAlpha = 0.28;
    qreal dotHaloAlpha = 0.5;
};
constexpr GlowMetrics kGlow{};

// A slide grows into place from a little smaller as it enters; a shield on
// its own grows from a little less small.
struct IntroEntryMetrics {
    qreal scaleFrom = 0.9;
    qreal scaleGain = 0.1;
    qreal shieldFrom = 0.85;
    qreal shieldGain = 0.15;
};
constexpr IntroEntryMetrics kEntry{};

// The shield emblem's own glow.
struct ShieldGlowMetrics {
    qreal strength = 12;
    qreal alpha = 0.35;
};
constexpr ShieldGlowMetrics kShieldGlow{};

// The loose cards swept into the shield, centred on their origin.
struct TidyCardMetrics {
    qreal width = 54;
    qreal height = 40;
    qreal radius = kRadiusXs;
    qreal outline = 1.2;
    qreal outlineAlpha = 0.35;
    qreal glyphStroke = 1.6;
    qreal glyphAlpha = 0.6;
    qreal gridAlpha = 0.45;
};
constexpr TidyCardMetrics kTidyCard{};

// Where each loose card floats before it is swept in: its offset from the
// centre and its tilt.
struct ScatteredCard {
    qreal dx, dy, tilt;
    int kind; // 0 note, 1 sheet, 2 picture
};
constexpr std::array<ScatteredCard, 5> kScatteredCards{{{-92, -48, -0.22, 0},
                                                        {84, -62, 0.28, 1},
                                                        {-74, 58, 0.16, 2},
                                                        {96, 46, -0.26, 0},
                                                        {4, -98, 0.1, 1}}};

// The tidy slide over its loop (0..1): the cards bob, are swept into the
// shield one after another, and a check is drawn over it.
struct TidyMotionMetrics {
    qreal gatherFrom = 0.45;
    qreal gatherTo = 0.72;
    qreal stagger = 0.06;  // each card leaves this much after the one before
    qreal bob = 3.5;
    qreal bobStep = 1.2;   // the cards bob out of step
    qreal shrink = 0.72;   // a card's scale lost on its way in
    qreal glowRing = 52;   // the shield's glow, growing as the cards arrive
    qreal glowGrowth = 10;
    qreal glowReach = 24;
    qreal glowAlpha = 0.2;
    // A plain accent shield the check is drawn on: no keyhole.
    qreal shieldWidth = 68;
    qreal shieldHeight = 94;
    qreal shieldGlow = 18;
    qreal shieldAlpha = 0.92;
    qreal checkFrom = 0.72;
    qreal checkTo = 0.85;
    qreal checkStroke = 4;
    int checkSteps = 24;
};
constexpr TidyMotionMetrics kTidyMotion{};

// The field the generated password settles in, with its glowing halo.
struct GenFieldMetrics {
    qreal width = 216;
    qreal height = 56;
    qreal radius = kRadiusXl;
    qreal outline = 1.4;
    qreal haloGrow = 6;
    qreal haloRadius = 20;
    qreal haloGlow = 16;
    qreal haloAlpha = 0.22;
    qreal haloRest = 0.5; // the halo's share of its strength before the text settles
    int textSize = 20;
    qreal letterSpacing = 2.4;
    qreal scrambledAlpha = 0.72; // the text until every character has settled
};
constexpr GenFieldMetrics kGenField{};

// The generator slide over its loop: dots orbit at scattered distances, the
// characters settle left to right behind a glowing cursor, then a burst.
struct GenMotionMetrics {
    qreal settleFrom = 0.5;
    qreal settleSpan = 0.16;
    qreal settleTo = 0.66;
    qreal burstTo = 0.82;
    qreal scrambleRate = 130; // scrambled frames over a loop
    int orbitDots = 8;
    qreal orbit = 96;
    int orbitScatterStep = 37; // each dot's distance past the orbit, scattered
    int orbitScatter = 27;
    qreal orbitTurn = 0.3;
    qreal orbitDrift = 0.6; // alternate dots drift opposite ways
    qreal orbitDot = 1.6;
    qreal orbitGlow = 2;
    qreal orbitAlpha = 0.3;
    int burstDots = 12;
    qreal burstTurn = 0.2;
    qreal burstFrom = 30;
    qreal burstReach = 70;
    qreal burstDot = 2.2;
    qreal burstGlow = 2;
    qreal cursorGlow = 5;
    qreal cursorAlpha = 0.9;
};
constexpr GenMotionMetrics kGenMotion{};

// A signed-in device around the login hub; a lit one glows.
struct DeviceMetrics {
    qreal radius = kRadiusXs;
    qreal outline = 2;
    qreal haloGrow = 4;
    qreal haloRadius = kRadiusMd;
    qreal haloGlow = 10;
    qreal haloAlpha = 0.4;
    qreal unlitOutlineAlpha = 0.5;
    qreal checkStroke = 1.8;
    qreal unlitCheckAlpha = 0.3;
};
constexpr DeviceMetrics kDevice{};

// The login hub: the shield with devices on spokes around it.
struct LoginHubMetrics {
    qreal spoke = 96;
    qreal shield = 62;
    qreal spokeStroke = 1.4;
    qreal spokeAlpha = 0.2;
    // A dot runs out along each spoke, the spokes out of step; its device is
    // lit as it arrives.
    qreal travel = 1.6; // runs over a loop
    qreal arrive = 0.85;
    qreal litFrom = 0.72;
    qreal litTo = 0.95;
    qreal dot = 3;
    qreal dotGlow = 5;
};
constexpr LoginHubMetrics kLoginHub{};

// The shield and the assistant's orb on either side of the centre, with
// rings spreading from the orb.
struct AiLinkMetrics {
    qreal reach = 66; // the centre to either end
    qreal shield = 56;
    qreal orb = 22;
    qreal ringGrow = 26;
    qreal glow = 42;
    qreal cross = 8; // the plus inside the orb, half its length at full pulse
    qreal crossRest = 0.6; // the plus's share of its length at rest, pulsing by the rest
    qreal crossPulse = 0.4;
    qreal crossStroke = 2;
    qreal linkStroke = 1.6;
    qreal linkAlpha = 0.22;
    // Dots run both ways along the link, alternately out and back.
    int linkDots = 6;
    qreal linkTravel = 1.4; // runs over a loop
    qreal linkDot = 2.4;
    qreal linkGlow = 4;
    qreal linkDotAlpha = 0.9;
    int rings = 2;
    qreal ringStroke = 1.6;
    qreal ringAlpha = 0.35;
    qreal glowAlpha = 0.35;
    qreal orbStroke = 2;
    // Sparks circling the orb's edge.
    int sparks = 3;
    qreal spark = 2.6;
    qreal sparkGlow = 3;
};
constexpr AiLinkMetrics kAiLink{};

qreal clamp01(qreal v)
{
    return std::clamp(v, 0.0, 1.0);
}
qreal easeInOutCubic(qreal t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}
qreal easeInCubic(qreal t)
{
    return t * t * t;
}
qreal easeOutCubic(qreal t)
{
    return 1 - std::pow(1 - t, 3);
}
constexpr qreal kBackC1 = 1.70158;
constexpr qreal kBackC3 = kBackC1 + 1;
qreal easeOutBack(qreal t)
{
    return 1 + kBackC3 * std::pow(t - 1, 3) + kBackC1 * std::pow(t - 1, 2);
}
// Where ease-out-back first reaches 1: past it, up to its overshoot and back.
constexpr qreal kBackReachesOne = 1 - kBackC1 / kBackC3;
qreal easeInOut(qreal t)
{
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
}
qreal phaseBetween(qreal t, qreal from, qreal to)
{
    return clamp01((t - from) / (to - from));
}

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(std::clamp(a, 0.0, 1.0) * c.alphaF());
    return c;
}

// A soft glow: the shape stroked a few times, wider and fainter each time.
void strokeGlow(QPainter& p, const QPainterPath& path, const QColor& color, qreal strength, qreal opacity)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    for (int i = kGlow.passes; i >= 1; --i) {
        p.setPen(QPen(withAlpha(color, opacity * kGlow.passAlpha), strength * i / kGlow.passes, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPath(path);
    }
    p.restore();
}

// The glow cache of the frame being drawn on this thread, if any.
thread_local IntroGlowCache* tGlows = nullptr;

void glowPath(QPainter& p, const QPainterPath& path, const QColor& color, qreal strength, qreal opacity)
{
    if (opacity <= 0.005)
        return;
    if (!tGlows) {
        strokeGlow(p, path, color, strength, opacity);
        return;
    }
    const QTransform device = p.deviceTransform();
    auto& sprites = tGlows->sprites;
    auto it = std::find_if(sprites.begin(), sprites.end(), [&](const IntroGlowCache::Sprite& s) {
        return s.strength == strength && s.device == device && s.path == path;
    });
    if (it == sprites.end()) {
        // The glow's reach on the device: half the widest pass past the shape.
        const qreal scale = std::max(std::abs(device.m11()) + std::abs(device.m21()),
                                     std::abs(device.m12()) + std::abs(device.m22()));
        const qreal reach = strength * scale / 2 + 2;
        IntroGlowCache::Sprite made;
        made.path = path;
        made.device = device;
        made.strength = strength;
        made.at = device.map(path).boundingRect().adjusted(-reach, -reach, reach, reach).toAlignedRect();
        made.image = QImage(made.at.size(), QImage::Format_ARGB32_Premultiplied);
        sprites.push_back(std::move(made));
        it = sprites.end() - 1;
    }
    IntroGlowCache::Sprite& sprite = *it;
    sprite.used = true;
    if (!sprite.drawn || sprite.color != color || sprite.opacity != opacity) {
        // Drawn at the same place within a device pixel, so it matches the
        // glow stroked straight onto the frame.
        sprite.image.fill(Qt::transparent);
        QPainter sp(&sprite.image);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setTransform(device * QTransform::fromTranslate(-sprite.at.x(), -sprite.at.y()));
        strokeGlow(sp, path, color, strength, opacity);
        sprite.drawn = true;
        sprite.color = color;
        sprite.opacity = opacity;
    }
    p.save();
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.drawImage(sprite.at.topLeft(), sprite.image);
    p.restore();
}

void glowDot(QPainter& p, QPointF at, qreal radius, const QColor& color, qreal glow, qreal opacity)
{
    if (opacity <= 0.005)
        return;
    QRadialGradient g(at, radius + glow);
    g.setColorAt(0, withAlpha(color, opacity * kGlow.dotHaloAlpha));
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(at, radius + glow, radius + glow);
    p.setBrush(withAlpha(color, opacity));
    p.drawEllipse(at, radius, radius);
}

QPainterPath shieldOutline()
{
    QPainterPath path;
    const auto pull = [](QPointF q) { return QPointF(q.x() + (16 - q.x()) * 0.07, q.y()); };
    const auto cubic = [&](QPointF a, QPointF b, QPointF c, QPointF d) {
        for (int i = 1; i <= 23; ++i) {
            const qreal t = i / 23.0;
            const qreal u = 1 - t;
            const QPointF q = u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
            path.lineTo(pull(q));
        }
    };
    path.moveTo(pull({16, 2.5}));
    path.lineTo(pull({4, 6.5}));
    path.lineTo(pull({4, 15.7}));
    cubic({4, 15.7}, {4, 23.1}, {9, 27.6}, {16, 29.5});
    cubic({16, 29.5}, {23, 27.6}, {28, 23.1}, {28, 15.7});
    path.lineTo(pull({28, 6.5}));
    path.closeSubpath();
    return path;
}

// The shield emblem of size S centred at `c`.
void drawShield(QPainter& p, QPointF c, qreal size, qreal opacity, qreal scale, const IntroPalette& pal)
{
    if (opacity <= 0.005)
        return;
    static const QPainterPath outline = shieldOutline();
    const qreal u = 0.76 * size / 27 * scale;
    const QRectF b = outline.boundingRect();
    QTransform t;
    t.translate(c.x() - (b.center().x()) * u, c.y() - 16 * u);
    t.scale(u, u);
    const QPainterPath shape = t.map(outline);
    glowPath(p, shape, pal.accent, kShieldGlow.strength * scale, kShieldGlow.alpha * opacity);
    QLinearGradient fill(shape.boundingRect().topLeft(), shape.boundingRect().bottomLeft());
    fill.setColorAt(0, withAlpha(pal.light(), opacity));
    fill.setColorAt(1, withAlpha(pal.accent, opacity));
    p.setPen(Qt::NoPen);
    p.fillPath(shape, fill);
    QPainterPath hole;
    hole.addEllipse(QPointF(16, 13.6), 2.79, 2.79);
    QPainterPath stem;
    stem.moveTo(14.85, 13.6);
    stem.lineTo(17.15, 13.6);
    stem.lineTo(18.2, 21.6);
    stem.lineTo(13.8, 21.6);
    stem.closeSubpath();
    p.fillPath(t.map(hole.united(stem)), withAlpha(Qt::white, opacity));
}

// The tidy slide's shield, centred on the origin: an accent glow under a
// plain accent fill.
void drawPlainShield(QPainter& p, qreal opacity, const IntroPalette& pal)
{
    if (opacity <= 0.005)
        return;
    const TidyMotionMetrics& m = kTidyMotion;
    static const QPainterPath outline = shieldOutline();
    const QRectF b = outline.boundingRect();
    QTransform t;
    t.scale(m.shieldWidth / b.width(), m.shieldHeight / b.height());
    t.translate(-b.center().x(), -b.center().y());
    const QPainterPath shape = t.map(outline);
    glowPath(p, shape, pal.accent, m.shieldGlow, opacity);
    p.setPen(Qt::NoPen);
    p.fillPath(shape, withAlpha(pal.accent, m.shieldAlpha * opacity));
}

// A loose card's shapes, stroked once: stroking its outline and marks again
// every frame was most of what a card cost. Each mark is kept on its own, so
// where two cross they are drawn over each other as strokes would be.
struct TidyCardShapes {
    struct Mark {
        QPainterPath shape;
        qreal alpha;
    };
    QPainterPath body;
    QPainterPath outline;
    std::array<std::vector<Mark>, 3> marks; // note, sheet, picture
};

const TidyCardShapes& tidyCardShapes()
{
    static const TidyCardShapes shapes = [] {
        const TidyCardMetrics& size = kTidyCard;
        const auto stroked = [](const QPainterPath& path, qreal width, Qt::PenCapStyle cap) {
            QPainterPathStroker stroker;
            stroker.setWidth(width);
            stroker.setCapStyle(cap);
            stroker.setJoinStyle(Qt::BevelJoin); // a pen's default
            return stroker.createStroke(path);
        };
        const auto line = [](QPointF a, QPointF b) {
            QPainterPath path(a);
            path.lineTo(b);
            return path;
        };
        TidyCardShapes made;
        made.body.addRoundedRect(QRectF(-size.width / 2, -size.height / 2, size.width, size.height), size.radius,
                                 size.radius);
        made.outline = stroked(made.body, size.outline, Qt::SquareCap);
        for (int l = 0; l < 3; ++l)
            made.marks[0].push_back({stroked(line(QPointF(-18, -9 + 9 * l), QPointF(l == 2 ? 4 : 18, -9 + 9 * l)),
                                             size.glyphStroke, Qt::RoundCap),
                                     size.glyphAlpha});
        for (int r = 0; r <= 3; ++r)
            made.marks[1].push_back(
                {stroked(line(QPointF(-20, -12 + 8 * r), QPointF(20, -12 + 8 * r)), 1, Qt::SquareCap), size.gridAlpha});
        for (int col = 0; col <= 4; ++col)
            made.marks[1].push_back({stroked(line(QPointF(-20 + 10 * col, -12), QPointF(-20 + 10 * col, 12)), 1,
                                             Qt::SquareCap),
                                     size.gridAlpha});
        QPainterPath frame;
        frame.addRect(QRectF(-18, -13, 36, 26));
        made.marks[2].push_back({stroked(frame, size.glyphStroke, Qt::RoundCap), size.glyphAlpha});
        QPainterPath hills;
        hills.moveTo(-16, 10);
        hills.lineTo(-5, -2);
        hills.lineTo(3, 5);
        hills.lineTo(9, -1);
        hills.lineTo(16, 10);
        made.marks[2].push_back({stroked(hills, size.glyphStroke, Qt::RoundCap), size.glyphAlpha});
        return made;
    }();
    return shapes;
}

void paintTidy(QPainter& p, QPointF c, qreal e, qreal t, const IntroPalette& pal)
{
    const TidyMotionMetrics& m = kTidyMotion;
    p.save();
    p.translate(c);
    p.scale(kEntry.scaleFrom + kEntry.scaleGain * e, kEntry.scaleFrom + kEntry.scaleGain * e);
    const qreal g = t < m.gatherFrom ? 0
                    : t > m.gatherTo ? 1
                                     : easeInOutCubic(phaseBetween(t, m.gatherFrom, m.gatherTo));
    for (int i = 0; i < int(kScatteredCards.size()); ++i) {
        const ScatteredCard& card = kScatteredCards[std::size_t(i)];
        const qreal f = clamp01((g - m.stagger * i) / (1 - m.stagger * i));
        const qreal opacity = (1 - f) * e;
        if (opacity < 0.01)
            continue;
        const qreal bob = m.bob * std::sin(m.bobStep * i + 2 * kPi * t) * (1 - g);
        const qreal k = easeInCubic(f);
        p.save();
        p.translate(card.dx * (1 - k), (card.dy + bob) * (1 - k));
        p.rotate(card.tilt * (1 - f) * 180 / kPi);
        p.scale(1 - m.shrink * f, 1 - m.shrink * f);
        const TidyCardShapes& shapes = tidyCardShapes();
        p.fillPath(shapes.body, withAlpha(pal.surface, opacity));
        p.fillPath(shapes.outline, withAlpha(pal.accent, kTidyCard.outlineAlpha * opacity));
        for (const TidyCardShapes::Mark& mark : shapes.marks[std::size_t(card.kind)])
            p.fillPath(mark.shape, withAlpha(pal.accent, mark.alpha * opacity));
        p.restore();
    }
    if (g > 0) {
        const qreal r = m.glowRing + m.glowGrowth * g;
        QRadialGradient glow(QPointF(0, 0), r + m.glowReach);
        glow.setColorAt(0, withAlpha(pal.accent, m.glowAlpha * g));
        glow.setColorAt(1, withAlpha(pal.accent, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), r + m.glowReach, r + m.glowReach);
        const qreal o = e * easeOutCubic(g);
        drawPlainShield(p, o, pal);
    }
    const qreal k = t < m.checkFrom ? 0
                    : t > m.checkTo ? 1
                                    : easeOutBack(phaseBetween(t, m.checkFrom, m.checkTo));
    if (k > 0) {
        QPainterPath check;
        check.moveTo(-12, 2);
        check.lineTo(-3, 11);
        check.lineTo(14, -8);
        p.setPen(QPen(withAlpha(Qt::white, e), m.checkStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const qreal length = check.length();
        QPainterPath partial;
        const qreal stop = std::min(1.0, k) * length;
        partial.moveTo(check.pointAtPercent(0));
        for (int s = 1; s <= m.checkSteps; ++s) {
            const qreal at = stop * s / m.checkSteps;
            partial.lineTo(check.pointAtPercent(check.percentAtLength(at)));
        }
        p.drawPath(partial);
    }
    p.restore();
}

void paintGen(QPainter& p, QPointF c, qreal e, qreal t, const IntroPalette& pal)
{
    static const QString sample = QStringLiteral("Kx7#mQ2vRp");
    static const QString pool = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789#$%&@");
    const GenMotionMetrics& mo = kGenMotion;
    const qreal r = t < mo.settleFrom ? 0 : t > mo.settleTo ? 1 : (t - mo.settleFrom) / mo.settleSpan;
    const int settled = t < mo.settleFrom ? 0 : t > mo.settleTo ? 10 : std::clamp(int(std::ceil(r * 10)), 0, 10);
    // Orbit dots, outside the scaled group.
    for (int i = 0; i < mo.orbitDots; ++i) {
        const qreal radius = mo.orbit + (i * mo.orbitScatterStep % mo.orbitScatter);
        const qreal angle = i * kPi / (mo.orbitDots / 2) + mo.orbitTurn + (i % 2 ? -1 : 1) * mo.orbitDrift * t;
        glowDot(p, c + QPointF(std::cos(angle), std::sin(angle)) * radius, mo.orbitDot, pal.accent, mo.orbitGlow,
                mo.orbitAlpha * e);
    }
    if (t >= mo.settleTo && t <= mo.burstTo) {
        const qreal s = (t - mo.settleTo) / mo.settleSpan;
        for (int i = 0; i < mo.burstDots; ++i) {
            const qreal angle = i * kPi / (mo.burstDots / 2) + mo.burstTurn;
            const qreal radius = mo.burstFrom + mo.burstReach * s;
            glowDot(p, c + QPointF(std::cos(angle), std::sin(angle)) * radius, mo.burstDot * (1 - s), pal.light(),
                    mo.burstGlow, (1 - s) * e);
        }
    }
    p.save();
    p.translate(c);
    p.scale(kEntry.scaleFrom + kEntry.scaleGain * e, kEntry.scaleFrom + kEntry.scaleGain * e);
    const GenFieldMetrics& m = kGenField;
    const QRectF field(-m.width / 2, -m.height / 2, m.width, m.height);
    QPainterPath shape;
    shape.addRoundedRect(field, m.radius, m.radius);
    QPainterPath halo;
    halo.addRoundedRect(field.adjusted(-m.haloGrow, -m.haloGrow, m.haloGrow, m.haloGrow), m.haloRadius,
                        m.haloRadius);
    glowPath(p, halo, pal.accent, m.haloGlow, m.haloAlpha * (m.haloRest + (1 - m.haloRest) * r) * e);
    p.fillPath(shape, withAlpha(pal.surface, e));
    p.setPen(QPen(withAlpha(pal.accent, e), m.outline));
    p.drawPath(shape);
    // The app's own face: a bare QFont is whatever the platform picks.
    p.setFont(zavixFont(m.textSize, 600, m.letterSpacing, false));
    const int frame = int(std::floor(mo.scrambleRate * t));
    QString shown;
    for (int i = 0; i < 10; ++i)
        shown += i < settled ? sample[i] : pool[(i * 7 + frame * 13 + i * frame) % pool.size()];
    p.setPen(withAlpha(pal.accent, (settled < 10 ? m.scrambledAlpha : 1.0) * e));
    p.drawText(field, Qt::AlignCenter, shown);
    if (t >= mo.settleFrom && t <= mo.settleTo) {
        const qreal x = -100 + 200 * settled / 10.0;
        QPainterPath cursor;
        cursor.addRect(QRectF(x - 1.5, -20, 3, 40));
        glowPath(p, cursor, pal.light(), mo.cursorGlow, mo.cursorAlpha * e);
        p.fillPath(cursor, withAlpha(pal.light(), mo.cursorAlpha * e));
    }
    p.restore();
}

void drawDevice(QPainter& p, QPointF at, QSizeF size, bool lit, qreal e, const IntroPalette& pal)
{
    const QRectF box(at.x() - size.width() / 2, at.y() - size.height() / 2, size.width(), size.height());
    const DeviceMetrics& m = kDevice;
    if (lit) {
        QPainterPath halo;
        halo.addRoundedRect(box.adjusted(-m.haloGrow, -m.haloGrow, m.haloGrow, m.haloGrow), m.haloRadius,
                            m.haloRadius);
        glowPath(p, halo, pal.accent, m.haloGlow, m.haloAlpha * e);
    }
    QPainterPath shape;
    shape.addRoundedRect(box, m.radius, m.radius);
    p.fillPath(shape, withAlpha(pal.surface, e));
    p.setPen(QPen(withAlpha(pal.accent, (lit ? 1.0 : m.unlitOutlineAlpha) * e), m.outline));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.setPen(QPen(withAlpha(pal.accent, (lit ? 1.0 : m.unlitCheckAlpha) * e), m.checkStroke, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    QPainterPath check;
    check.moveTo(at + QPointF(-5, 0));
    check.lineTo(at + QPointF(-1.5, 3.5));
    check.lineTo(at + QPointF(5, -3.5));
    p.drawPath(check);
}

void paintLogin(QPainter& p, QPointF c, qreal e, qreal t, const IntroPalette& pal)
{
    struct Device {
        qreal angleDeg;
        QSizeF size;
    };
    static constexpr std::array<Device, 3> devices{{{-90, {26, 40}}, {129.6, {46, 30}}, {50.4, {34, 34}}}};
    const LoginHubMetrics& m = kLoginHub;
    for (int i = 0; i < int(devices.size()); ++i) {
        const qreal a = devices[std::size_t(i)].angleDeg * kPi / 180;
        const QPointF at = c + QPointF(std::cos(a), std::sin(a)) * m.spoke * e;
        QPainterPath line;
        line.moveTo(c);
        line.lineTo(at);
        p.setPen(QPen(withAlpha(pal.accent, m.spokeAlpha * e), m.spokeStroke));
        p.drawPath(line);
        const qreal phase = std::fmod(i / qreal(devices.size()) + m.travel * t, 1.0);
        if (phase < m.arrive) {
            const qreal k = easeInOut(phase / m.arrive);
            glowDot(p, c + (at - c) * k, m.dot, pal.light(), m.dotGlow, e);
        }
        drawDevice(p, at, devices[std::size_t(i)].size, phase >= m.litFrom && phase <= m.litTo, e, pal);
    }
    drawShield(p, c, m.shield, e, kEntry.shieldFrom + kEntry.shieldGain * e, pal);
}

void paintAi(QPainter& p, QPointF c, qreal e, qreal t, const IntroPalette& pal)
{
    const AiLinkMetrics& m = kAiLink;
    const QPointF shield = c + QPointF(-m.reach * e, 0);
    const QPointF orb = c + QPointF(m.reach * e, 0);
    p.setPen(QPen(withAlpha(pal.accent, m.linkAlpha * e), m.linkStroke));
    p.drawLine(shield, orb);
    for (int i = 0; i < m.linkDots; ++i) {
        const qreal phase = easeInOut(std::fmod(i / qreal(m.linkDots) + m.linkTravel * t, 1.0));
        const bool out = i % 2 == 0;
        const QPointF at = out ? shield + (orb - shield) * phase : orb + (shield - orb) * phase;
        glowDot(p, at, m.linkDot, out ? pal.accent : pal.light(), m.linkGlow, m.linkDotAlpha * e);
    }
    for (int ring = 0; ring < m.rings; ++ring) {
        const qreal s = std::fmod(t + ring / qreal(m.rings), 1.0);
        p.setPen(QPen(withAlpha(pal.accent, m.ringAlpha * (1 - s) * e), m.ringStroke));
        p.setBrush(Qt::NoBrush);
        const qreal r = m.orb + m.ringGrow * s;
        p.drawEllipse(orb, r, r);
    }
    QRadialGradient glow(orb, m.glow);
    glow.setColorAt(0, withAlpha(pal.accent, m.glowAlpha * e));
    glow.setColorAt(1, withAlpha(pal.accent, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(orb, m.glow, m.glow);
    p.setBrush(withAlpha(pal.surface, e));
    p.drawEllipse(orb, m.orb, m.orb);
    QLinearGradient ring(orb - QPointF(m.orb, 0), orb + QPointF(m.orb, 0));
    ring.setColorAt(0, withAlpha(pal.light(), e));
    ring.setColorAt(1, withAlpha(pal.accent, e));
    p.setPen(QPen(QBrush(ring), m.orbStroke));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(orb, m.orb, m.orb);
    for (int i = 0; i < m.sparks; ++i) {
        const qreal a = 2 * kPi * (t + i / qreal(m.sparks));
        glowDot(p, orb + QPointF(std::cos(a), std::sin(a)) * m.orb, m.spark, pal.light(), m.sparkGlow, e);
    }
    const qreal half = (m.crossRest + m.crossPulse * std::sin(2 * kPi * t)) * m.cross;
    p.setPen(QPen(withAlpha(pal.accent, e), m.crossStroke, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(orb - QPointF(half, 0), orb + QPointF(half, 0));
    p.drawLine(orb - QPointF(0, half), orb + QPointF(0, half));
    drawShield(p, shield, m.shield, e, kEntry.shieldFrom + kEntry.shieldGain * e, pal);
}

} // namespace

QColor IntroPalette::light() const
{
    return QColor::fromRgbF(accent.redF() + (1 - accent.redF()) * 0.35, accent.greenF() + (1 - accent.greenF()) * 0.35,
                            accent.blueF() + (1 - accent.blueF()) * 0.35, accent.alphaF());
}

int introLoopPeriodMs(int slide)
{
    static constexpr std::array<int, kIntroSlideCount> periods{4200, 2600, 3600, 3000};
    return periods[std::size_t(std::clamp(slide, 0, kIntroSlideCount - 1))];
}

int introLoopStride(int slide, qreal loop)
{
    if (slide != 0)
        return 1;
    const TidyMotionMetrics& m = kTidyMotion;
    // Gathered and the check whole (it is drawn up to at most its length):
    // nothing moves until the loop starts over.
    if (loop >= m.checkFrom + kBackReachesOne * (m.checkTo - m.checkFrom))
        return 0;
    // Only the cards' bob: under a pixel in three frame times (3.5 at most
    // over a loop of 4.2 s: 0.8 in 150 ms where it is fastest).
    if (loop < m.gatherFrom)
        return 3;
    return 1;
}

void paintIntroHero(QPainter& painter, int slide, const QRectF& box, qreal entry, qreal loop,
                    const IntroPalette& palette, IntroGlowCache* glows)
{
    if (entry <= 0)
        return; // a slide that has never been current draws nothing
    // Glows this frame does not draw again are dropped at its end.
    struct GlowScope {
        IntroGlowCache* glows;
        explicit GlowScope(IntroGlowCache* g) : glows(g)
        {
            tGlows = g;
            if (g)
                for (IntroGlowCache::Sprite& s : g->sprites)
                    s.used = false;
        }
        ~GlowScope()
        {
            tGlows = nullptr;
            if (glows)
                std::erase_if(glows->sprites, [](const IntroGlowCache::Sprite& s) { return !s.used; });
        }
    } scope(glows);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    switch (slide) {
    case 0: paintTidy(painter, c, entry, loop, palette); break;
    case 1: paintGen(painter, c, entry, loop, palette); break;
    case 2: paintLogin(painter, c, entry, loop, palette); break;
    default: paintAi(painter, c, entry, loop, palette); break;
    }
    painter.restore();
}

} // namespace pelmora::ui
