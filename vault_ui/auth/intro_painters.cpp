#include "vault_ui/auth/intro_page.h"

#include "design_system/tokens/radius_tokens.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pelmora::ui {

namespace {

constexpr qreal kPi = std::numbers::pi;

// The loose cards swept into the shield, centred on their origin.
struct TidyCardMetrics {
    qreal width = 54;
    qreal height = 40;
    qreal radius = kRadiusXs;
    qreal outline = 1.2;
};
constexpr TidyCardMetrics kTidyCard{};

// The field the generated password settles in, with its glowing halo.
struct GenFieldMetrics {
    qreal width = 216;
    qreal height = 56;
    qreal radius = kRadiusXl;
    qreal outline = 1.4;
    qreal haloGrow = 6;
    qreal haloRadius = 20;
};
constexpr GenFieldMetrics kGenField{};

// A signed-in device around the login hub; a lit one glows.
struct DeviceMetrics {
    qreal radius = kRadiusXs;
    qreal outline = 2;
    qreal haloGrow = 4;
    qreal haloRadius = kRadiusMd;
};
constexpr DeviceMetrics kDevice{};

// The login hub: the shield with devices on spokes around it.
struct LoginHubMetrics {
    qreal spoke = 96;
    qreal shield = 62;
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
qreal easeOutBack(qreal t)
{
    const qreal c1 = 1.70158;
    const qreal c3 = c1 + 1;
    return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}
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
void glowPath(QPainter& p, const QPainterPath& path, const QColor& color, qreal strength, qreal opacity)
{
    if (opacity <= 0.005)
        return;
    p.save();
    p.setBrush(Qt::NoBrush);
    for (int i = 3; i >= 1; --i) {
        p.setPen(QPen(withAlpha(color, opacity * 0.28), strength * i / 3.0, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPath(path);
    }
    p.restore();
}

void glowDot(QPainter& p, QPointF at, qreal radius, const QColor& color, qreal glow, qreal opacity)
{
    if (opacity <= 0.005)
        return;
    QRadialGradient g(at, radius + glow);
    g.setColorAt(0, withAlpha(color, opacity * 0.5));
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
    glowPath(p, shape, pal.accent, 12 * scale, 0.35 * opacity);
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

void paintTidy(QPainter& p, QPointF c, qreal e, qreal t, const IntroPalette& pal)
{
    struct Card {
        qreal dx, dy, tilt;
        int kind; // 0 note, 1 sheet, 2 picture
    };
    static constexpr std::array<Card, 5> cards{{{-92, -48, -0.22, 0},
                                                {84, -62, 0.28, 1},
                                                {-74, 58, 0.16, 2},
                                                {96, 46, -0.26, 0},
                                                {4, -98, 0.1, 1}}};
    p.save();
    p.translate(c);
    p.scale(0.9 + 0.1 * e, 0.9 + 0.1 * e);
    const qreal g = t < 0.45 ? 0 : t > 0.72 ? 1 : easeInOutCubic(phaseBetween(t, 0.45, 0.72));
    for (int i = 0; i < int(cards.size()); ++i) {
        const Card& card = cards[std::size_t(i)];
        const qreal f = clamp01((g - 0.06 * i) / (1 - 0.06 * i));
        const qreal opacity = (1 - f) * e;
        if (opacity < 0.01)
            continue;
        const qreal bob = 3.5 * std::sin(1.2 * i + 2 * kPi * t) * (1 - g);
        const qreal k = easeInCubic(f);
        p.save();
        p.translate(card.dx * (1 - k), (card.dy + bob) * (1 - k));
        p.rotate(card.tilt * (1 - f) * 180 / kPi);
        p.scale(1 - 0.72 * f, 1 - 0.72 * f);
        const TidyCardMetrics& size = kTidyCard;
        const QRectF box(-size.width / 2, -size.height / 2, size.width, size.height);
        QPainterPath shape;
        shape.addRoundedRect(box, size.radius, size.radius);
        p.fillPath(shape, withAlpha(pal.surface, opacity));
        p.setPen(QPen(withAlpha(pal.accent, 0.35 * opacity), size.outline));
        p.drawPath(shape);
        p.setPen(QPen(withAlpha(pal.accent, 0.6 * opacity), 1.6, Qt::SolidLine, Qt::RoundCap));
        if (card.kind == 0) {
            for (int l = 0; l < 3; ++l)
                p.drawLine(QPointF(-18, -9 + 9 * l), QPointF(l == 2 ? 4 : 18, -9 + 9 * l));
        } else if (card.kind == 1) {
            p.setPen(QPen(withAlpha(pal.accent, 0.45 * opacity), 1));
            for (int r = 0; r <= 3; ++r)
                p.drawLine(QPointF(-20, -12 + 8 * r), QPointF(20, -12 + 8 * r));
            for (int col = 0; col <= 4; ++col)
                p.drawLine(QPointF(-20 + 10 * col, -12), QPointF(-20 + 10 * col, 12));
        } else {
            p.drawRect(QRectF(-18, -13, 36, 26));
            QPainterPath m;
            m.moveTo(-16, 10);
            m.lineTo(-5, -2);
            m.lineTo(3, 5);
            m.lineTo(9, -1);
            m.lineTo(16, 10);
            p.drawPath(m);
        }
        p.restore();
    }
    if (g > 0) {
        const qreal r = 52 + 10 * g;
        QRadialGradient glow(QPointF(0, 0), r + 24);
        glow.setColorAt(0, withAlpha(pal.accent, 0.2 * g));
        glow.setColorAt(1, withAlpha(pal.accent, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(0, 0), r + 24, r + 24);
        const qreal o = e * easeOutCubic(g);
        drawShield(p, QPointF(0, 0), 108, o * 0.92, 1, pal);
    }
    const qreal k = t < 0.72 ? 0 : t > 0.85 ? 1 : easeOutBack(phaseBetween(t, 0.72, 0.85));
    if (k > 0) {
        QPainterPath check;
        check.moveTo(-12, 2);
        check.lineTo(-3, 11);
        check.lineTo(14, -8);
        p.setPen(QPen(withAlpha(Qt::white, e), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const qreal length = check.length();
        QPainterPath partial;
        const qreal stop = std::min(1.0, k) * length;
        partial.moveTo(check.pointAtPercent(0));
        for (int s = 1; s <= 24; ++s) {
            const qreal at = stop * s / 24;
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
    const qreal r = t < 0.5 ? 0 : t > 0.66 ? 1 : (t - 0.5) / 0.16;
    const int settled = t < 0.5 ? 0 : t > 0.66 ? 10 : std::clamp(int(std::ceil(r * 10)), 0, 10);
    // Orbit dots, outside the scaled group.
    for (int i = 0; i < 8; ++i) {
        const qreal radius = 96 + (i * 37 % 27);
        const qreal angle = i * kPi / 4 + 0.3 + (i % 2 ? -1 : 1) * 0.6 * t;
        glowDot(p, c + QPointF(std::cos(angle), std::sin(angle)) * radius, 1.6, pal.accent, 2, 0.3 * e);
    }
    if (t >= 0.66 && t <= 0.82) {
        const qreal s = (t - 0.66) / 0.16;
        for (int i = 0; i < 12; ++i) {
            const qreal angle = i * kPi / 6 + 0.2;
            const qreal radius = 30 + 70 * s;
            glowDot(p, c + QPointF(std::cos(angle), std::sin(angle)) * radius, 2.2 * (1 - s), pal.light(), 2,
                    (1 - s) * e);
        }
    }
    p.save();
    p.translate(c);
    p.scale(0.9 + 0.1 * e, 0.9 + 0.1 * e);
    const GenFieldMetrics& m = kGenField;
    const QRectF field(-m.width / 2, -m.height / 2, m.width, m.height);
    QPainterPath shape;
    shape.addRoundedRect(field, m.radius, m.radius);
    QPainterPath halo;
    halo.addRoundedRect(field.adjusted(-m.haloGrow, -m.haloGrow, m.haloGrow, m.haloGrow), m.haloRadius,
                        m.haloRadius);
    glowPath(p, halo, pal.accent, 16, 0.22 * (0.5 + 0.5 * r) * e);
    p.fillPath(shape, withAlpha(pal.surface, e));
    p.setPen(QPen(withAlpha(pal.accent, e), m.outline));
    p.drawPath(shape);
    QFont font;
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    font.setStyleHint(QFont::Monospace);
    p.setFont(font);
    const int frame = int(std::floor(130 * t));
    QString shown;
    for (int i = 0; i < 10; ++i)
        shown += i < settled ? sample[i] : pool[(i * 7 + frame * 13 + i * frame) % pool.size()];
    p.setPen(withAlpha(pal.accent, (settled < 10 ? 0.72 : 1.0) * e));
    p.drawText(field, Qt::AlignCenter, shown);
    if (t >= 0.5 && t <= 0.66) {
        const qreal x = -100 + 200 * settled / 10.0;
        QPainterPath cursor;
        cursor.addRect(QRectF(x - 1.5, -20, 3, 40));
        glowPath(p, cursor, pal.light(), 5, 0.9 * e);
        p.fillPath(cursor, withAlpha(pal.light(), 0.9 * e));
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
        glowPath(p, halo, pal.accent, 10, 0.4 * e);
    }
    QPainterPath shape;
    shape.addRoundedRect(box, m.radius, m.radius);
    p.fillPath(shape, withAlpha(pal.surface, e));
    p.setPen(QPen(withAlpha(pal.accent, (lit ? 1.0 : 0.5) * e), m.outline));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.setPen(QPen(withAlpha(pal.accent, (lit ? 1.0 : 0.3) * e), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
    for (int i = 0; i < 3; ++i) {
        const qreal a = devices[std::size_t(i)].angleDeg * kPi / 180;
        const QPointF at = c + QPointF(std::cos(a), std::sin(a)) * kLoginHub.spoke * e;
        QPainterPath line;
        line.moveTo(c);
        line.lineTo(at);
        p.setPen(QPen(withAlpha(pal.accent, 0.2 * e), 1.4));
        p.drawPath(line);
        const qreal phase = std::fmod(i / 3.0 + 1.6 * t, 1.0);
        if (phase < 0.85) {
            const qreal k = easeInOut(phase / 0.85);
            glowDot(p, c + (at - c) * k, 3, pal.light(), 5, e);
        }
        drawDevice(p, at, devices[std::size_t(i)].size, phase >= 0.72 && phase <= 0.95, e, pal);
    }
    drawShield(p, c, kLoginHub.shield, e, 0.85 + 0.15 * e, pal);
}

void paintAi(QPainter& p, QPointF c, qreal e, qreal t, const IntroPalette& pal)
{
    const AiLinkMetrics& m = kAiLink;
    const QPointF shield = c + QPointF(-m.reach * e, 0);
    const QPointF orb = c + QPointF(m.reach * e, 0);
    p.setPen(QPen(withAlpha(pal.accent, 0.22 * e), 1.6));
    p.drawLine(shield, orb);
    for (int i = 0; i < 6; ++i) {
        const qreal phase = easeInOut(std::fmod(i / 6.0 + 1.4 * t, 1.0));
        const bool out = i % 2 == 0;
        const QPointF at = out ? shield + (orb - shield) * phase : orb + (shield - orb) * phase;
        glowDot(p, at, 2.4, out ? pal.accent : pal.light(), 4, 0.9 * e);
    }
    for (int ring = 0; ring < 2; ++ring) {
        const qreal s = std::fmod(t + ring * 0.5, 1.0);
        p.setPen(QPen(withAlpha(pal.accent, 0.35 * (1 - s) * e), 1.6));
        p.setBrush(Qt::NoBrush);
        const qreal r = m.orb + m.ringGrow * s;
        p.drawEllipse(orb, r, r);
    }
    QRadialGradient glow(orb, m.glow);
    glow.setColorAt(0, withAlpha(pal.accent, 0.35 * e));
    glow.setColorAt(1, withAlpha(pal.accent, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(orb, m.glow, m.glow);
    p.setBrush(withAlpha(pal.surface, e));
    p.drawEllipse(orb, m.orb, m.orb);
    QLinearGradient ring(orb - QPointF(m.orb, 0), orb + QPointF(m.orb, 0));
    ring.setColorAt(0, withAlpha(pal.light(), e));
    ring.setColorAt(1, withAlpha(pal.accent, e));
    p.setPen(QPen(QBrush(ring), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(orb, m.orb, m.orb);
    for (int i = 0; i < 3; ++i) {
        const qreal a = 2 * kPi * (t + i / 3.0);
        glowDot(p, orb + QPointF(std::cos(a), std::sin(a)) * m.orb, 2.6, pal.light(), 3, e);
    }
    const qreal half = (0.6 + 0.4 * std::sin(2 * kPi * t)) * m.cross;
    p.setPen(QPen(withAlpha(pal.accent, e), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(orb - QPointF(half, 0), orb + QPointF(half, 0));
    p.drawLine(orb - QPointF(0, half), orb + QPointF(0, half));
    drawShield(p, shield, m.shield, e, 0.85 + 0.15 * e, pal);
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

void paintIntroHero(QPainter& painter, int slide, const QRectF& box, qreal entry, qreal loop,
                    const IntroPalette& palette)
{
    if (entry <= 0)
        return; // a slide that has never been current draws nothing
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
