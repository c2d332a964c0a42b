// The pure rules of the design system, as tables.
#include "design_system/components/colored_password_controller.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/secure_input_bridge.h"
#include "design_system/components/zavix_menu.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/component_texts.h"
#include "design_system/theme/fonts.h"
#include "design_system/theme/gradients.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/theme/window_attached.h"
#include "design_system/tokens/brand_rules.h"
#include "design_system/tokens/button_tokens.h"
#include "design_system/tokens/control_tokens.h"
#include "design_system/tokens/secure_field_rules.h"
#include "design_system/tokens/tones.h"

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Packs a colour as 0xAARRGGBB with 8 bits a channel, the same form as the literals in the tables
// below. QColor's own == also compares the colour spec and 16-bit channels, so tests that use it
// directly are stricter than those that go through here.
QRgb argb(const QColor& c)
{
    return c.rgba();
}

// One expected row for a colour role: the string roleName must return and the value in the two
// schemes. Alpha comes first in the literals, so 0x1F007AFF is the blue 007AFF at 31/255, about 12
// % opaque.
struct RoleRow {
    ZavixColorRole role;
    const char* name;
    QRgb light;
    QRgb dark;
};

// The rows stand in the order of the enum, because the test below compares each enumerator's
// number with its row index. A new role therefore needs its row at the same position as its
// enumerator, not at the end for convenience.
const RoleRow kRoles[] = {
    {ZavixColorRole::background, "background", 0xFFF8FAFC, 0xFF0B1220},
    {ZavixColorRole::backgroundRaised, "backgroundRaised", 0xFFFFFFFF, 0xFF0F172A},
    {ZavixColorRole::surface, "surface", 0xFFFFFFFF, 0xFF111B2E},
    {ZavixColorRole::surfaceRaised, "surfaceRaised", 0xFFFFFFFF, 0xFF18243A},
    {ZavixColorRole::fill, "fill", 0xFFF1F5F9, 0xFF152033},
    {ZavixColorRole::hover, "hover", 0xFFF8FAFC, 0xFF1A2540},
    {ZavixColorRole::selection, "selection", 0x1F007AFF, 0x3D0A84FF},
    {ZavixColorRole::border, "border", 0xFFE2E8F0, 0xFF1E293B},
    {ZavixColorRole::divider, "divider", 0xB3E2E8F0, 0xB31E293B},
    {ZavixColorRole::borderStrong, "borderStrong", 0xFFCBD5E1, 0xFF334155},
    {ZavixColorRole::rowDivider, "rowDivider", 0xFFEEF2F6, 0xFF172033},
    {ZavixColorRole::highlightOverlay, "highlightOverlay", 0x66FFFFFF, 0x14FFFFFF},
    {ZavixColorRole::text, "text", 0xFF0F172A, 0xFFF1F5F9},
    {ZavixColorRole::textSecondary, "textSecondary", 0xFF64748B, 0xFF94A3B8},
    {ZavixColorRole::textTertiary, "textTertiary", 0xFF94A3B8, 0xFF64748B},
    {ZavixColorRole::onAccent, "onAccent", 0xFFFFFFFF, 0xFFFFFFFF},
    {ZavixColorRole::accent, "accent", 0xFF007AFF, 0xFF0A84FF},
    {ZavixColorRole::accentStrong, "accentStrong", 0xFF0062CC, 0xFF409CFF},
    {ZavixColorRole::accentSoft, "accentSoft", 0x1F007AFF, 0x380A84FF},
    {ZavixColorRole::toastBackground, "toastBackground", 0xFF0F172A, 0xFF020617},
    {ZavixColorRole::danger, "danger", 0xFFEF4444, 0xFFF87171},
    {ZavixColorRole::warning, "warning", 0xFFF59E0B, 0xFFFBBF24},
    {ZavixColorRole::success, "success", 0xFF10B981, 0xFF34D399},
    {ZavixColorRole::dangerSoft, "dangerSoft", 0x1AEF4444, 0x29F87171},
    {ZavixColorRole::warningSoft, "warningSoft", 0x1FF59E0B, 0x29FBBF24},
    {ZavixColorRole::successSoft, "successSoft", 0x1A10B981, 0x2934D399},
    {ZavixColorRole::sidebarBackground, "sidebarBackground", 0xFFF1F5F9, 0xFF0A101D},
    {ZavixColorRole::sidebarText, "sidebarText", 0xFF334155, 0xFFCBD5E1},
    {ZavixColorRole::sidebarIcon, "sidebarIcon", 0xFF64748B, 0xFF64748B},
    {ZavixColorRole::sidebarSelected, "sidebarSelected", 0xFFFFFFFF, 0xFF1A2540},
    {ZavixColorRole::sidebarHover, "sidebarHover", 0xFFE2E8F0, 0xFF131D33},
    {ZavixColorRole::backgroundSunken, "backgroundSunken", 0xFFF8FAFC, 0xFF0A101D},
};

} // namespace

TEST(ColorScheme, EveryRoleHasItsValueInBothSchemesInDeclarationOrder)
{
    // Catches a role that was added without a row, or the reverse. It is an ASSERT because the
    // loop proves the whole scheme only when the table is complete.
    ASSERT_EQ(std::size(kRoles), size_t(kZavixColorRoleCount));
    for (size_t i = 0; i < std::size(kRoles); ++i) {
        const RoleRow& row = kRoles[i];
        SCOPED_TRACE(row.name);
        // Ties the enumerator's number to its position. Without this, two swapped rows would still
        // pass, since the name and colours are looked up by the role and not by the index.
        EXPECT_EQ(int(row.role), int(i));
        EXPECT_EQ(roleName(row.role), QString::fromLatin1(row.name));
        EXPECT_EQ(argb(ZavixColorScheme::light().role(row.role)), row.light);
        EXPECT_EQ(argb(ZavixColorScheme::dark().role(row.role)), row.dark);
    }
}

TEST(ColorScheme, SharedValuesHoldInBothSchemes)
{
    // Reads the struct members directly, where the table test goes through role(), so the two ways
    // into a scheme are both exercised. Both values here are the same in light and dark.
    for (const ZavixColorScheme* s : {&ZavixColorScheme::light(), &ZavixColorScheme::dark()}) {
        EXPECT_EQ(argb(s->sidebarIcon), 0xFF64748Bu);
        EXPECT_EQ(argb(s->onAccent), 0xFFFFFFFFu);
    }
    const ZavixColorScheme& l = ZavixColorScheme::light();
    // In the light scheme these three roles share F8FAFC, while the dark scheme gives them three
    // different values (0B1220, 1A2540, 0A101D). Using one in place of another therefore goes
    // unnoticed in light and shows up in dark.
    EXPECT_EQ(l.background, l.hover);
    EXPECT_EQ(l.background, l.backgroundSunken);
}

TEST(ColorScheme, OpacityReplacesAlphaAndKeepsTheColour)
{
    // The input already has alpha 0x1F, or 31. Replacing it with 0.5 gives 127.5, rounded to 128;
    // multiplying the two would give about 16. Callers that want to scale an existing alpha have
    // to multiply it in themselves, as the soft button rows below do.
    const QColor c = withOpacity(QColor::fromRgba(0x1F007AFF), 0.5);
    EXPECT_EQ(c.red(), 0x00);
    EXPECT_EQ(c.green(), 0x7A);
    EXPECT_EQ(c.blue(), 0xFF);
    EXPECT_EQ(c.alpha(), 128);
}

TEST(Theme, PrimaryIsTheAccentItselfInBothThemes)
{
    // The palette's Highlight must be the accent of the same scheme, unchanged, so standard Qt
    // painting and the design system's own painting show the same blue. Window and Base are tied
    // to background and surface in the same way.
    EXPECT_EQ(argb(ZavixTheme::light().palette.color(QPalette::Highlight)), 0xFF007AFFu);
    EXPECT_EQ(argb(ZavixTheme::dark().palette.color(QPalette::Highlight)), 0xFF0A84FFu);
    EXPECT_EQ(ZavixTheme::dark().palette.color(QPalette::Window), ZavixColorScheme::dark().background);
    EXPECT_EQ(ZavixTheme::light().palette.color(QPalette::Base), ZavixColorScheme::light().surface);
}

TEST(Theme, WidgetsFindTheirWindowsThemeAndFallBackToLight)
{
    // No theme is installed on this window, so the lookup runs out of parents and has to return
    // the light scheme. Comparing addresses checks that callers get the shared scheme object
    // itself and not an equal copy.
    QWidget plain;
    auto* plainChild = new QWidget(&plain);
    EXPECT_EQ(&zavix(plainChild), &ZavixColorScheme::light());
    EXPECT_EQ(brightnessOf(plainChild), ZavixBrightness::light);

    // Two windows, two themes: nothing is shared.
    QWidget mainWindow;
    QWidget panel;
    // The themes are declared after the windows, so they are destroyed first. That order is
    // allowed: the next test checks what a window returns once its theme is gone.
    Theme dark(ZavixBrightness::dark);
    Theme light(ZavixBrightness::light);
    dark.install(&mainWindow);
    light.install(&panel);
    // Two levels below the window and created after install, so the theme must be found by walking
    // up the parents at lookup time, not by a pass over the children that existed at install. The
    // parents own these widgets, so nothing is deleted by hand.
    auto* deep = new QWidget(new QWidget(&mainWindow));
    EXPECT_EQ(&zavix(deep), &ZavixColorScheme::dark());
    EXPECT_EQ(&zavix(new QWidget(&panel)), &ZavixColorScheme::light());

    // Changing the brightness reaches the installed window without a second install: the lookup
    // from a deep child gives the other scheme, and the window's palette is rewritten as well.
    // Both have to change together, or widgets painted from the palette would keep the old
    // colours.
    dark.setBrightness(ZavixBrightness::light);
    EXPECT_EQ(&zavix(deep), &ZavixColorScheme::light());
    EXPECT_EQ(mainWindow.palette().color(QPalette::Window), ZavixColorScheme::light().background);
}

TEST(Theme, AWindowOutlivingItsThemeFallsBackToLight)
{
    // Declared outside the inner block so that the theme dies first while the window lives on.
    QWidget window;
    {
        Theme dark(ZavixBrightness::dark);
        dark.install(&window);
        EXPECT_EQ(&zavix(&window), &ZavixColorScheme::dark());
    }
    // The lookup must notice that the theme no longer exists and fall back to light. Following a
    // stored raw pointer here would read a destroyed object.
    EXPECT_EQ(&zavix(&window), &ZavixColorScheme::light());
}

TEST(Theme, TheNearestAttachedObjectOfTheRightTypeWins)
{
    // window > panel > row > leaf; each row attaches objects to some of them.
    constexpr const char* kKey = "pelmoraTestAttached";
    // Two candidates of the wanted type and one plain QObject. The contents of the themes do not
    // matter; the cases compare which object is returned.
    Theme inner;
    Theme outer;
    QObject foreign;
    // The enumerators double as indices into levels[], from the outermost widget, 0, to the
    // innermost, 3, so their order must follow the parent chain built below.
    enum Level { window, panel, row, leaf };
    struct Attach {
        Level level;
        // Kept as a plain QObject pointer, which is also how it is put into the property. The
        // variant therefore says nothing about the concrete type, and the lookup has to check that
        // itself.
        QObject* object;
    };
    struct Case {
        const char* name;
        QList<Attach> attached;
        Theme* expected;
    };
    // In the "passed over" case the walk goes from leaf to row (nothing), to panel (wrong type)
    // and on to window, where it finds outer. Stopping at the first property it meets, whatever
    // its type, would give null there.
    const Case cases[] = {
        {"nothing attached", {}, nullptr},
        {"on the widget itself", {{leaf, &inner}}, &inner},
        {"on the window", {{window, &outer}}, &outer},
        {"the nearer of two", {{window, &outer}, {row, &inner}}, &inner},
        {"another type is passed over", {{window, &outer}, {panel, &foreign}}, &outer},
        {"another type only", {{row, &foreign}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps properties set by one case out of the next. The top
        // widget lives on the stack and deletes the three below it at the end of the round.
        QWidget top;
        QWidget* levels[4];
        levels[window] = &top;
        levels[panel] = new QWidget(levels[window]);
        levels[row] = new QWidget(levels[panel]);
        levels[leaf] = new QWidget(levels[row]);
        for (const Attach& a : c.attached)
            levels[a.level]->setProperty(kKey, QVariant::fromValue(a.object));
        EXPECT_EQ(nearestAttached<Theme>(levels[leaf], kKey), c.expected);
    }

    // The bridge is found the same way: a panel's own bridge wins over the window's.
    QWidget mainWindow;
    // The panel sits between the window and the input. The input first resolves to the window's
    // bridge, and to the panel's as soon as one is attached there. The window still finds its own
    // bridge afterwards, because the lookup goes upwards and never into children.
    auto* quickPanel = new QWidget(&mainWindow);
    auto* input = new QWidget(quickPanel);
    SecureInputBridge windowBridge;
    SecureInputBridge panelBridge;
    windowBridge.attach(&mainWindow);
    EXPECT_EQ(SecureInputBridge::of(input), &windowBridge);
    panelBridge.attach(quickPanel);
    EXPECT_EQ(SecureInputBridge::of(input), &panelBridge);
    EXPECT_EQ(SecureInputBridge::of(&mainWindow), &windowBridge);
}

TEST(TextStyles, SharedStylesCarryTheirMetrics)
{
    struct Row {
        const char* name;
        ZavixTextStyle style;
        qreal size;
        int weight;
        qreal spacing;
        qreal height;
    };
    const Row rows[] = {
        {"display", ZavixTextStyles::display(), 32, 600, -1.0, 1.12},
        {"subdisplay", ZavixTextStyles::subdisplay(), 26, 600, -0.7, 1.18},
        {"title", ZavixTextStyles::title(), 17, 600, -0.3, 1.28},
        {"heading", ZavixTextStyles::heading(), 13, 600, -0.1, 1.35},
        {"body", ZavixTextStyles::body(), 13, 400, -0.1, 1.5},
        {"caption", ZavixTextStyles::caption(), 12, 400, 0, 1.45},
        {"label", ZavixTextStyles::label(), 13, 500, -0.1, 1.5},
        {"small", ZavixTextStyles::small(), 11, 400, 0, 1.4},
        {"overline", ZavixTextStyles::overline(), 11, 600, 0.6, 1.3},
        {"monospace", ZavixTextStyles::monospace(), 13, 400, 0.5, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Sizes, spacings and heights are doubles such as -0.7 and 1.18, so they are compared with
        // gtest's few-ULP tolerance; the weight is an integer and is compared exactly.
        EXPECT_DOUBLE_EQ(r.style.size, r.size);
        EXPECT_EQ(r.style.weight, r.weight);
        EXPECT_DOUBLE_EQ(r.style.letterSpacing, r.spacing);
        EXPECT_DOUBLE_EQ(r.style.height, r.height);
        // The row's name supplies the expected flag: it must be true for the row called
        // "monospace" and false for the others. Renaming that row would change what is being
        // tested.
        EXPECT_EQ(r.style.monospace, QString::fromLatin1(r.name) == QLatin1String("monospace"));
    }
    // Fixes the first five families and their order, since Qt tries a family list from the front.
    // The list may go on after them without failing the test.
    EXPECT_EQ(monoFamilies().mid(0, 5), (QStringList{"SF Mono", "JetBrains Mono", "Menlo", "Consolas", "monospace"}));
    // Inter has to lead the list. The CJK family needs to be present somewhere, so that Chinese
    // text has a named fallback, but its position is left open.
    EXPECT_EQ(sansFamilies().first(), u"Inter"_s);
    EXPECT_TRUE(sansFamilies().contains(u"Noto Sans CJK SC"_s));
}

TEST(Gradients, WelcomeMeshPerBrightness)
{
    const auto dark = ZavixGradients::welcomeMesh(ZavixColorScheme::dark(), ZavixBrightness::dark);
    ASSERT_EQ(dark.size(), 2);
    // The expected colour is built with withOpacity too, so both sides round the alpha in the same
    // way and can be compared exactly. A hand-written 8-bit alpha could differ in the 16-bit
    // channels that QColor compares.
    EXPECT_EQ(dark[0].color, withOpacity(QColor::fromRgba(0xFF0A84FF), 0.10));
    EXPECT_EQ(dark[0].center, QPointF(-0.7, -0.8));
    EXPECT_DOUBLE_EQ(dark[0].radius, 0.8);
    EXPECT_EQ(dark[1].color, withOpacity(QColor::fromRgba(0xFF7C3AED), 0.08));
    EXPECT_EQ(dark[1].center, QPointF(0.8, 0.6));
    EXPECT_DOUBLE_EQ(dark[1].radius, 0.9);
    const auto light = ZavixGradients::welcomeMesh(ZavixColorScheme::light(), ZavixBrightness::light);
    ASSERT_EQ(light.size(), 2);
    EXPECT_EQ(light[0].color, withOpacity(QColor::fromRgba(0xFF007AFF), 0.06));
    EXPECT_EQ(light[0].center, QPointF(-0.6, -0.7));
    EXPECT_DOUBLE_EQ(light[0].radius, 0.7);
    // The second light glow uses the value of the light warning role, while the second dark glow,
    // 7C3AED, is not among the role values. The mesh therefore cannot be described as scheme
    // colours alone.
    EXPECT_EQ(light[1].color, withOpacity(QColor::fromRgba(0xFFF59E0B), 0.04));
    EXPECT_EQ(light[1].center, QPointF(0.7, 0.7));
    EXPECT_DOUBLE_EQ(light[1].radius, 0.8);
    // Centre as an alignment, radius of the shorter side.
    const QRadialGradient g = light[0].toGradient(QRectF(0, 0, 200, 100));
    // An alignment runs from -1 to 1 across the rectangle, with 0 at its middle. For 200 × 100 the
    // centre lands at x = 100 - 60 = 40 and y = 50 - 35 = 15. The rectangle is not square on
    // purpose: the radius 0.7 gives 70 from the height, where the width would give 140.
    EXPECT_DOUBLE_EQ(g.center().x(), 100 - 0.6 * 100);
    EXPECT_DOUBLE_EQ(g.center().y(), 50 - 0.7 * 50);
    EXPECT_DOUBLE_EQ(g.radius(), 70);
}

TEST(Buttons, SizesFixTheirMetrics)
{
    struct Row {
        ZavixButtonSize size;
        qreal height, padding, font, gap, icon;
    };
    for (const Row& r : {Row{ZavixButtonSize::sm, 28, 10, 12, 6, 14}, Row{ZavixButtonSize::md, 34, 14, 13, 7, 15},
                         Row{ZavixButtonSize::lg, 42, 18, 14, 8, 16}}) {
        const ZavixButtonSpec s = buttonSpec(r.size);
        EXPECT_EQ(s.height, r.height);
        EXPECT_EQ(s.paddingX, r.padding);
        EXPECT_EQ(s.fontSize, r.font);
        EXPECT_EQ(s.gap, r.gap);
        // The icon size is a method and not a stored field. In these three rows it is the font
        // size plus 2: 12 gives 14, 13 gives 15 and 14 gives 16.
        EXPECT_EQ(s.iconSize(), r.icon);
    }
}

TEST(Buttons, VisualsPerVariantAndDanger)
{
    const ZavixColorScheme& s = ZavixColorScheme::light();
    // Transparent black. QColor compares the colour channels even at alpha 0, so a transparent
    // white background would not equal this.
    const QColor clear(0, 0, 0, 0);
    const QColor white(255, 255, 255);
    struct Row {
        const char* name;
        ZavixButtonVariant variant;
        bool danger;
        QColor base, fg;
        // Empty means that no border is drawn, which is a different answer from a border in a
        // transparent colour.
        std::optional<QColor> border;
        QColor hover, pressed;
        bool gradient;
    };
    // Primary keeps the accent in all three states because it is drawn as a gradient; its
    // variation lies in the stops and shadow tested further down. Danger makes it flat and fades
    // it to 0.88 and 0.78 instead. For secondary and ghost, danger changes just the foreground.
    // The soft rows multiply the scheme's own alpha by 1.7 and 2.3 first, since withOpacity
    // replaces alpha: 31/255 × 1.7 is about 0.207.
    const Row rows[] = {
        {"primary", ZavixButtonVariant::primary, false, s.accent, white, std::nullopt, s.accent, s.accent, true},
        {"primary danger", ZavixButtonVariant::primary, true, s.danger, white, std::nullopt, withOpacity(s.danger, 0.88),
         withOpacity(s.danger, 0.78), false},
        {"secondary", ZavixButtonVariant::secondary, false, s.surface, s.text, s.border, s.hover, s.fill, false},
        {"secondary danger", ZavixButtonVariant::secondary, true, s.surface, s.danger, s.border, s.hover, s.fill, false},
        {"ghost", ZavixButtonVariant::ghost, false, clear, s.text, std::nullopt, s.hover, s.fill, false},
        {"ghost danger", ZavixButtonVariant::ghost, true, clear, s.danger, std::nullopt, s.hover, s.fill, false},
        {"soft", ZavixButtonVariant::soft, false, s.accentSoft, s.accent, std::nullopt,
         withOpacity(s.accentSoft, 0x1F / 255.0 * 1.7), withOpacity(s.accentSoft, 0x1F / 255.0 * 2.3), false},
        {"soft danger", ZavixButtonVariant::soft, true, s.dangerSoft, s.danger, std::nullopt,
         withOpacity(s.dangerSoft, 0x1A / 255.0 * 1.7), withOpacity(s.dangerSoft, 0x1A / 255.0 * 2.3), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ZavixButtonVisual v = buttonVisual(s, r.variant, r.danger);
        EXPECT_EQ(v.base, r.base);
        EXPECT_EQ(v.foreground, r.fg);
        EXPECT_EQ(v.border, r.border);
        EXPECT_EQ(v.hover, r.hover);
        EXPECT_EQ(v.pressed, r.pressed);
        EXPECT_EQ(v.gradient, r.gradient);
    }
}

TEST(Buttons, SoftHoverAndPressOpacitiesAreCapped)
{
    struct Row {
        const char* name;
        const ZavixColorScheme* scheme;
        bool danger;
        double hover, pressed;
    };
    // The dark accent is the row that reaches the caps: 0x38/255 is 0.2196, and × 1.7 gives 0.373,
    // cut to 0.3, while × 2.3 gives 0.505, cut to 0.4. Dark danger starts lower, 0x29/255 or
    // 0.161, and ends at 0.273 and 0.370, just under both caps.
    const Row rows[] = {
        // 0x1F / 255 × 1.7 and × 2.3 stay under the caps.
        {"light accent", &ZavixColorScheme::light(), false, 0.2067, 0.2796},
        {"dark accent", &ZavixColorScheme::dark(), false, 0.3, 0.4},
        {"light danger", &ZavixColorScheme::light(), true, 0.1733, 0.2345},
        {"dark danger", &ZavixColorScheme::dark(), true, 0.2733, 0.3698},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ZavixButtonVisual v = buttonVisual(*r.scheme, ZavixButtonVariant::soft, r.danger);
        // The tolerance is smaller than one 8-bit alpha step, 1/255 or about 0.0039, so rounding
        // passes but an alpha that is a full step off does not.
        EXPECT_NEAR(v.hover.alphaF(), r.hover, 0.003);
        EXPECT_NEAR(v.pressed.alphaF(), r.pressed, 0.003);
    }
}

TEST(Buttons, BackgroundByStatePressedWinsAndDisabledShowsBase)
{
    // Three colours that cannot be confused, so the result shows directly which field was picked.
    ZavixButtonVisual v;
    v.base = Qt::red;
    v.hover = Qt::green;
    v.pressed = Qt::blue;
    struct Row {
        bool interactive, hovered, pressed;
        QColor expected;
    };
    // The order of precedence is non-interactive, pressed, hovered, base. Pressed wins even
    // without hover, as when the pointer has left a button that is still held. A disabled button
    // returns base whatever the pointer flags say. On failure the three flags are printed
    // together, for example 011.
    for (const Row& r : {Row{true, false, false, Qt::red}, Row{true, true, false, Qt::green},
                         Row{true, true, true, Qt::blue}, Row{true, false, true, Qt::blue},
                         Row{false, true, true, Qt::red}, Row{false, true, false, Qt::red}})
        EXPECT_EQ(resolveButtonBackground(v, r.interactive, r.hovered, r.pressed), r.expected)
            << r.interactive << r.hovered << r.pressed;
}

TEST(Buttons, PrimaryGradientAndShadowByState)
{
    // The function takes no scheme, so the gradient is the same in light and dark. With the flag
    // set both stops become darker.
    EXPECT_EQ(argb(primaryGradientStops(false).first), 0xFF0A84FFu);
    EXPECT_EQ(argb(primaryGradientStops(false).second), 0xFF0055B8u);
    EXPECT_EQ(argb(primaryGradientStops(true).first), 0xFF0071E8u);
    EXPECT_EQ(argb(primaryGradientStops(true).second), 0xFF003D8Fu);
    // The first argument is hover and the second removes the shadow. The result is an optional,
    // asserted before it is read, because the last two calls show that "no shadow" is a normal
    // answer, with or without hover.
    const auto rest = primaryDropShadow(false, false);
    ASSERT_TRUE(rest);
    EXPECT_NEAR(rest->color.alphaF(), 0.16, 0.003);
    EXPECT_EQ(rest->offset, QPointF(0, 1.5));
    EXPECT_EQ(rest->blur, 6);
    const auto hover = primaryDropShadow(true, false);
    ASSERT_TRUE(hover);
    EXPECT_NEAR(hover->color.alphaF(), 0.24, 0.003);
    EXPECT_EQ(hover->offset, QPointF(0, 2.5));
    EXPECT_EQ(hover->blur, 8);
    EXPECT_FALSE(primaryDropShadow(true, true));
    EXPECT_FALSE(primaryDropShadow(false, true));
    // With no blur and a spread of 2 the shadow becomes a hard band around the button, which is
    // what makes it read as a focus ring and not as depth.
    const BoxShadow ring = buttonFocusRing(ZavixColorScheme::dark());
    EXPECT_EQ(ring.spread, 2);
    EXPECT_EQ(ring.blur, 0);
    EXPECT_NEAR(ring.color.alphaF(), 0.28, 0.003);
}

TEST(Buttons, IconButtonColoursActiveWinsOverPointer)
{
    const ZavixColorScheme& s = ZavixColorScheme::dark();
    struct Row {
        bool active, hovered, pressed;
        QColor fg, bg;
    };
    const QColor clear(0, 0, 0, 0);
    // The first two rows differ only in the pointer flags and must give the same colours, so an
    // active button does not react to the pointer. When it is not active, pressed beats hovered
    // for the background, and the foreground stays textSecondary throughout.
    const Row rows[] = {{true, true, true, s.success, s.successSoft},   {true, false, false, s.success, s.successSoft},
                        {false, true, true, s.textSecondary, s.fill},   {false, true, false, s.textSecondary, s.hover},
                        {false, false, false, s.textSecondary, clear}};
    for (const Row& r : rows) {
        const ZavixIconButtonColors c = iconButtonColors(s, r.active, r.hovered, r.pressed);
        EXPECT_EQ(c.foreground, r.fg);
        EXPECT_EQ(c.background, r.bg);
    }
}

TEST(Tones, EachToneMapsToItsSchemeMembers)
{
    const ZavixColorScheme& s = ZavixColorScheme::light();
    // The scheme has no role named info, so the info tone borrows the accent pair here and in the
    // toast and hint rules below.
    EXPECT_EQ(confirmToneColors(s, HintToneSeed::info).background, s.accentSoft);
    EXPECT_EQ(confirmToneColors(s, HintToneSeed::info).foreground, s.accent);
    EXPECT_EQ(confirmToneColors(s, HintToneSeed::warning).background, s.warningSoft);
    EXPECT_EQ(confirmToneColors(s, HintToneSeed::danger).foreground, s.danger);
    EXPECT_EQ(confirmToneColors(s, HintToneSeed::success).background, s.successSoft);

    EXPECT_EQ(toastDotColor(s, ToastTone::success), s.success);
    EXPECT_EQ(toastDotColor(s, ToastTone::danger), s.danger);
    EXPECT_EQ(toastDotColor(s, ToastTone::info), s.accent);
    EXPECT_EQ(toastDotColor(s, ToastTone::warning), s.warning);

    struct BadgeRow {
        ZavixBadgeTone tone;
        QColor bg, fg;
    };
    // Neutral is the one badge tone without a soft and strong pair of its own; it uses fill with
    // textSecondary. The other four pair a soft background with the full colour of the same role.
    for (const BadgeRow& r : {BadgeRow{ZavixBadgeTone::neutral, s.fill, s.textSecondary},
                              BadgeRow{ZavixBadgeTone::primary, s.accentSoft, s.accent},
                              BadgeRow{ZavixBadgeTone::success, s.successSoft, s.success},
                              BadgeRow{ZavixBadgeTone::warning, s.warningSoft, s.warning},
                              BadgeRow{ZavixBadgeTone::danger, s.dangerSoft, s.danger}}) {
        EXPECT_EQ(badgeColors(s, r.tone).background, r.bg);
        EXPECT_EQ(badgeColors(s, r.tone).foreground, r.fg);
    }

    // Only the neutral hint card has a border.
    struct HintRow {
        HintTone tone;
        QColor bg, icon;
        bool border;
    };
    for (const HintRow& r : {HintRow{HintTone::neutral, s.fill, s.textSecondary, true},
                             HintRow{HintTone::info, s.accentSoft, s.accent, false},
                             HintRow{HintTone::warning, s.warningSoft, s.warning, false},
                             HintRow{HintTone::danger, s.dangerSoft, s.danger, false},
                             HintRow{HintTone::success, s.successSoft, s.success, false}}) {
        const HintColors c = hintColors(s, r.tone);
        EXPECT_EQ(c.background, r.bg);
        EXPECT_EQ(c.icon, r.icon);
        EXPECT_EQ(c.border.has_value(), r.border);
    }
    // The loop checks whether a border is present; its colour is checked here, for the one tone
    // that has it.
    EXPECT_EQ(*hintColors(s, HintTone::neutral).border, s.border);

    // A neutral statistic uses the main text colour, unlike the neutral badge and hint icon, which
    // use textSecondary.
    EXPECT_EQ(statColor(s, StatTone::neutral), s.text);
    EXPECT_EQ(statColor(s, StatTone::primary), s.accent);
    EXPECT_EQ(statColor(s, StatTone::success), s.success);
    EXPECT_EQ(statColor(s, StatTone::warning), s.warning);
    EXPECT_EQ(statColor(s, StatTone::danger), s.danger);

    // Offline and local-only are greys of different strength and not alarms; danger is kept for a
    // sync that failed.
    EXPECT_EQ(syncDotColor(s, SyncState::synced), s.success);
    EXPECT_EQ(syncDotColor(s, SyncState::syncing), s.accent);
    EXPECT_EQ(syncDotColor(s, SyncState::offline), s.textSecondary);
    EXPECT_EQ(syncDotColor(s, SyncState::failed), s.danger);
    EXPECT_EQ(syncDotColor(s, SyncState::localOnly), s.textTertiary);
}

TEST(SecureFieldRules, MasksByLength)
{
    const QString dot(QChar(0x2022));
    struct Row {
        const char* name;
        QString text;
        SecureFieldMask mask;
        QString expected;
    };
    // 26 letters and 4 digits, 30 characters in all. Being all different, they show exactly which
    // ones survive at the ends.
    const QString s30 = u"abcdefghijklmnopqrstuvwxyz0123"_s;
    const QString s20 = s30.left(20);
    // The number of dots is capped so that a long secret does not reveal its length: 20 for full,
    // 12 for lastFour, 10 for firstAndLast. With lastFour, 20 and 30 characters hide 16 and 26 but
    // both show 12 dots. A text no longer than the part left readable, 4 or 8 characters, comes
    // back unchanged, so the partial masks hide nothing in short values.
    const Row rows[] = {
        {"none", u"secret"_s, SecureFieldMask::none, u"secret"_s},
        {"full short", u"abc"_s, SecureFieldMask::full, dot.repeated(3)},
        {"full 30 → 20 dots", s30, SecureFieldMask::full, dot.repeated(20)},
        {"lastFour 4 stays", u"1234"_s, SecureFieldMask::lastFour, u"1234"_s},
        {"lastFour 5", u"12345"_s, SecureFieldMask::lastFour, dot + u"2345"_s},
        {"lastFour 20 → 12 dots", s20, SecureFieldMask::lastFour, dot.repeated(12) + s20.right(4)},
        {"lastFour 30 → 12 dots", s30, SecureFieldMask::lastFour, dot.repeated(12) + s30.right(4)},
        {"firstAndLast 8 stays", u"abcdefgh"_s, SecureFieldMask::firstAndLast, u"abcdefgh"_s},
        {"firstAndLast 9", u"abcdefghi"_s, SecureFieldMask::firstAndLast, u"abcd"_s + dot + u"fghi"_s},
        {"firstAndLast 30 → 4+10+4", s30, SecureFieldMask::firstAndLast, s30.left(4) + dot.repeated(10) + s30.right(4)},
        {"empty full", QString(), SecureFieldMask::full, QString()},
        {"empty lastFour", QString(), SecureFieldMask::lastFour, QString()},
        {"empty firstAndLast", QString(), SecureFieldMask::firstAndLast, QString()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(applyMask(r.text, r.mask), r.expected) << r.name;
}

TEST(SecureFieldRules, SecretWithoutMaskHidesFully)
{
    // Being secret raises "no mask" to a full one and does nothing else. A partial mask that was
    // chosen explicitly stays, even for a secret, and a non-secret field keeps whatever it was
    // given.
    EXPECT_EQ(effectiveMask(SecureFieldMask::none, true), SecureFieldMask::full);
    EXPECT_EQ(effectiveMask(SecureFieldMask::none, false), SecureFieldMask::none);
    EXPECT_EQ(effectiveMask(SecureFieldMask::lastFour, true), SecureFieldMask::lastFour);
    EXPECT_EQ(effectiveMask(SecureFieldMask::firstAndLast, false), SecureFieldMask::firstAndLast);
}

TEST(SecureFieldRules, GroupsOfFiveForReading)
{
    struct Row {
        QString in, out;
    };
    // Spaces go between groups and never at the end: 10 characters give two full groups with one
    // space, 6 give "abcde f", and 16 give three groups and a single character.
    for (const Row& r : {Row{"", ""}, Row{"abcde", "abcde"}, Row{"abcdef", "abcde f"},
                         Row{"abcdefghijkl", "abcde fghij kl"}, Row{"abcdefghij", "abcde fghij"},
                         Row{"0123456789abcdef", "01234 56789 abcde f"}})
        EXPECT_EQ(groupForReading(r.in), r.out) << qPrintable(r.in);
}

TEST(ColoredPassword, CharacterColoursByFirstCodeUnit)
{
    const ZavixColorScheme& s = ZavixColorScheme::light();
    struct Row {
        QString text;
        QList<QColor> colors; // one per user-perceived character
    };
    // ASCII letters take the text colour, ASCII digits the accent, and everything else danger,
    // including the space and the Chinese character. The emoji is a surrogate pair, two code
    // units, yet it must give one range; its first unit is not ASCII, so it is danger.
    const Row rows[] = {
        {u"aB3$ 中"_s, {s.text, s.text, s.accent, s.danger, s.danger, s.danger}},
        // A precomposed é is outside ASCII; a digit with a combining mark is one digit.
        {u"\u00e9"_s, {s.danger}},
        {u"3\u0301x"_s, {s.accent, s.text}},
        {u"Z9"_s, {s.text, s.accent}},
        {u"\U0001F600a"_s, {s.danger, s.text}},
    };
    for (const Row& r : rows) {
        const auto ranges = passwordColorRanges(r.text, s);
        // There is one range per character even where neighbours share a colour, as with "aB";
        // ranges are not merged. The ASSERT also protects the indexing into both lists below.
        ASSERT_EQ(ranges.size(), r.colors.size()) << qPrintable(r.text);
        for (int i = 0; i < ranges.size(); ++i)
            EXPECT_EQ(ranges[i].format.foreground().color(), r.colors[i]) << qPrintable(r.text) << " #" << i;
    }
    // The length of a range counts UTF-16 code units and not characters: the digit and its
    // combining mark are one character but two units. A length of 1 would leave the mark outside
    // the format.
    EXPECT_EQ(passwordColorRanges(u"3\u0301x"_s, s)[0].length, 2);
}

TEST(ColoredPassword, ControllerColoursOnlyWhileEnabled)
{
    ColoredPasswordController c(u"a1!"_s);
    int notified = 0;
    // Counts the notifications. The signal arrives during setEnabled itself, so the counter can be
    // read on the next line without running an event loop.
    QObject::connect(&c, &ZavixTextController::appearanceChanged, [&] { ++notified; });
    EXPECT_TRUE(c.enabled());
    EXPECT_EQ(c.colorRanges(ZavixColorScheme::light()).size(), 3);
    c.setEnabled(false);
    EXPECT_EQ(notified, 1);
    // Disabling returns no ranges at all, instead of ranges in a neutral colour, so the text is
    // left to its normal format.
    EXPECT_TRUE(c.colorRanges(ZavixColorScheme::light()).isEmpty());
    c.setEnabled(false);
    EXPECT_EQ(notified, 1); // the same value does nothing
    c.setEnabled(true);
    EXPECT_EQ(notified, 2);
    // The controller is enabled again at this point, so the empty result comes from the empty text
    // and not from the switch.
    c.setText(QString());
    EXPECT_TRUE(c.colorRanges(ZavixColorScheme::light()).isEmpty());
}

TEST(Strength, ClampingColoursAndBarWeights)
{
    const ZavixColorScheme& s = ZavixColorScheme::light();
    struct Row {
        int score;
        int clamped;
        QColor color;
        // Weights of the coloured and the remaining part of the bar. They add up to 5 in each row:
        // a score of n fills n + 1 parts, so the lowest score still shows one coloured part.
        int filled, rest;
    };
    // Scores outside 0 to 4 are included because the colour and weight functions receive the raw
    // score and have to clamp it themselves: -1 behaves as 0, and 5 and 99 as 4. Scores 1 and 2
    // share the warning colour and differ only in how far the bar is filled.
    const Row rows[] = {{-1, 0, s.danger, 1, 4}, {0, 0, s.danger, 1, 4},   {1, 1, s.warning, 2, 3},
                        {2, 2, s.warning, 3, 2}, {3, 3, s.success, 4, 1},  {4, 4, s.accent, 5, 0},
                        {5, 4, s.accent, 5, 0},  {99, 4, s.accent, 5, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.score);
        EXPECT_EQ(clampStrength(r.score), r.clamped);
        EXPECT_EQ(strengthColor(s, r.score), r.color);
        EXPECT_EQ(strengthBarWeights(r.score), std::make_pair(r.filled, r.rest));
    }
    // The description clamps as well: -1 gives the text of the weakest level and 99 that of the
    // strongest.
    EXPECT_EQ(defaultStrengthDescription(-1), u"极弱 — 字典攻击 1 秒内破解"_s);
    EXPECT_EQ(defaultStrengthDescription(2), u"一般 — 受限场景安全,主密码 / 高价值账号不够"_s);
    EXPECT_EQ(defaultStrengthDescription(99), u"极强 — 离线攻击在合理时间内不可破"_s);
}

// Every word a component says has both languages, the English without Chinese.
TEST(ComponentTexts, EveryIdHasBothLanguages)
{
    // Covers CJK punctuation and full-width forms besides the ideographs, so an English text with
    // a full-width comma left in it fails too.
    const QRegularExpression han(u"[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"_s);
    // Runs over the numeric values up to the sentinel, so a new text is checked without touching
    // this test, provided that count_ stays last in the enum.
    for (std::size_t i = 0; i < static_cast<std::size_t>(ComponentText::count_); ++i) {
        const ComponentText id = static_cast<ComponentText>(i);
        SCOPED_TRACE(i);
        const QString en = componentText(false, id);
        const QString zh = componentText(true, id);
        EXPECT_FALSE(en.isEmpty());
        EXPECT_FALSE(zh.isEmpty());
        EXPECT_FALSE(en.contains(han)) << en.toStdString();
        EXPECT_TRUE(zh.contains(han)) << zh.toStdString();
    }
    // The sentinel is not a text, and asking for it must give an empty string instead of reading
    // past the last entry.
    EXPECT_EQ(componentText(false, ComponentText::count_), QString());
}

TEST(Brand, LetterTileColourHash)
{
    // The hash starts at 0 and takes h × 31 + code unit: 97, then 97 × 31 + 98 = 3105, then 3105 ×
    // 31 + 99 = 96354. An empty text leaves it at 0, hence pair 0 two lines down.
    EXPECT_EQ(faviconHash(u"abc"_s), 96354u);
    EXPECT_EQ(faviconPairIndex(u"abc"_s), 2);
    EXPECT_EQ(faviconPairIndex(QString()), 0);
    // Wraps modulo 2^32 on long texts.
    quint32 h = 0;
    // The expected value is recomputed in unsigned 32-bit arithmetic, where overflow wraps by
    // definition. A wider or signed type in the implementation would pass for "abc" and differ
    // here, and the tile colours would change.
    for (QChar u : u"a-very-long-host-name.example.com"_s)
        h = h * 31u + u.unicode();
    EXPECT_EQ(faviconHash(u"a-very-long-host-name.example.com"_s), h);
    // The host seeds the pair, lower-cased; a present but empty host gives pair 0.
    EXPECT_EQ(faviconPairIndexFor(u"ABC"_s, u"zzz"_s), 2);
    // A null QString inside the optional still counts as a host, so the title "abc" is ignored.
    // With nullopt the title takes over and is lower-cased in the same way, so "ABC" gives pair 2.
    EXPECT_EQ(faviconPairIndexFor(QString(), u"abc"_s), 0);
    EXPECT_EQ(faviconPairIndexFor(std::nullopt, u"ABC"_s), 2);
    EXPECT_EQ(argb(faviconPair(2).first), 0xFF065F46u);
    EXPECT_EQ(argb(faviconPair(2).second), 0xFF10B981u);
    EXPECT_EQ(argb(faviconPair(7).first), 0xFF831843u);
}

TEST(Brand, PlaceholderLetter)
{
    struct Row {
        QString title;
        std::optional<QString> host;
        QString letter;
    };
    const Row rows[] = {
        {"github", std::nullopt, "G"},
        {"https://www.example.com", std::nullopt, "E"},
        {"http://zeta.io", std::nullopt, "Z"},
        {"", u"www.bank.cn"_s, "B"},
        {"", std::nullopt, "?"},
        {"", QString(), "?"},
        {"https://www.", std::nullopt, "?"},
        {"招商银行", u"cmbchina.com"_s, "招"},
        {"e\u0301tude", std::nullopt, "E\u0301"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(faviconLetter(r.title, r.host), r.letter) << qPrintable(r.title);
}

TEST(Brand, SquareRadiusBySize)
{
    struct Row {
        qreal size, radius;
    };
    // The radius goes in steps and is not proportional to the size. Each lower bound (80, 60, 40,
    // 24) belongs to the larger radius, which the pairs on either side check, for example 80 gives
    // 22 and 79.9 gives 18.
    for (const Row& r : {Row{100, 22}, Row{80, 22}, Row{79.9, 18}, Row{60, 18}, Row{59.9, 12}, Row{40, 12},
                         Row{39.9, 9}, Row{24, 9}, Row{23.9, 5}, Row{10, 5}})
        EXPECT_EQ(brandSquareRadius(r.size), r.radius) << r.size;
}

TEST(Icons, EveryGlyphExistsInTheFontThatDrawsIt)
{
    ASSERT_TRUE(ds::registerFonts().isEmpty());
    ASSERT_TRUE(ds::outlinedIconFontLoaded());
    // QRawFont reads one font file and does not substitute another font for a missing glyph, as
    // ordinary text drawing can, so a missing glyph shows up here. The path is a system one: the
    // font package must be installed, or the isValid assertion stops the test.
    QRawFont filled(u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s, 24);
    QRawFont outlined(ds::outlinedIconFontFile(), 24);
    ASSERT_TRUE(filled.isValid());
    ASSERT_TRUE(outlined.isValid());
    // The family name stored in the file must equal the constant used to select the font;
    // otherwise Qt would quietly choose some other family.
    EXPECT_EQ(outlined.familyName(), QString::fromLatin1(ds::kOutlinedIconFamily));
    const auto icons = allZavixIcons();
    ASSERT_EQ(icons.size(), kZavixIconCount);
    int outlinedCount = 0;
    for (ZavixIcons icon : icons) {
        const ZavixIconGlyph& g = iconGlyph(icon);
        // The filled font draws every icon when the outlined one is missing.
        EXPECT_TRUE(filled.supportsCharacter(uint(g.filledCodePoint))) << g.value << " " << g.glyphName;
        if (g.outlined) {
            ++outlinedCount;
            EXPECT_TRUE(outlined.supportsCharacter(uint(g.codePoint))) << g.value << " " << g.glyphName;
        } else {
            // An icon that is not drawn from the outlined font has one code point, so the two
            // fields must agree. A difference would make its shape depend on which field the
            // caller reads.
            EXPECT_EQ(g.codePoint, g.filledCodePoint) << g.value;
        }
    }
    // Fixes how many icons are outlined, so a flag changed by accident fails even though the glyph
    // exists in both fonts. Update the number when an icon is moved on purpose.
    EXPECT_EQ(outlinedCount, 46);
}

// Which font and code point draw a glyph, with and without the outlined font.
TEST(Icons, OutlinedGlyphsFallBackToTheFilledFontsTwin)
{
    struct Case {
        ZavixIcons icon;
        bool outlinedLoaded;
        IconFace face;
    };
    // The fallback can change the code point as well as the family: edit goes from e3c9 to f035,
    // while folder keeps e2c7 and changes only the font. Swapping the family alone would draw the
    // wrong glyph for icons like edit.
    const Case cases[] = {
        {ZavixIcons::edit, true, {ds::kOutlinedIconFamily, 0xe3c9}},
        {ZavixIcons::edit, false, {ds::kIconFamily, 0xf035}}, // mode_edit_outline
        {ZavixIcons::info, false, {ds::kIconFamily, 0xe88f}}, // info_outline
        {ZavixIcons::folder, true, {ds::kOutlinedIconFamily, 0xe2c7}},
        {ZavixIcons::folder, false, {ds::kIconFamily, 0xe2c7}},
        // Filled in either case.
        {ZavixIcons::qr, true, {ds::kIconFamily, 0xe00a}},
        {ZavixIcons::searchTab, true, {ds::kIconFamily, 0xe8b6}},
        {ZavixIcons::star, true, {ds::kIconFamily, 0xf06f}},
    };
    for (const Case& c : cases) {
        // Whether the font is loaded is passed in as an argument, so both situations are tested
        // without changing the fonts registered for the process.
        const IconFace got = iconFace(iconGlyph(c.icon), c.outlinedLoaded);
        EXPECT_EQ(got, c.face) << iconGlyph(c.icon).value << " " << c.outlinedLoaded << ": " << got.family << " "
                               << std::hex << int(got.codePoint);
    }
}

// Ink an icon leaves on a 48 px square.
int iconInk(ZavixIcons icon)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this, leftover memory would be counted as ink.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintIcon(p, QRectF(0, 0, 48, 48), icon, 48, Qt::black);
    // Ends painting before the pixels are read, so that everything drawn has reached the image.
    p.end();
    // The sum of the alpha values, so antialiased edges count in part. Even a fully covered square
    // gives 48 × 48 × 255 = 587520, well within an int.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y));
    return ink;
}

// With the outlined font a solid shape is drawn as its outline; without it
// (a missing file) the icon is still drawn, filled.
TEST(Icons, TheOutlinedFontDrawsOutlinesAndAMissingOneFallsBack)
{
    ASSERT_TRUE(ds::registerFonts().isEmpty());
    // Measured while the outlined font is loaded; these two numbers are the reference for the
    // fallback state and for the restored state at the end.
    const int outlinedFolder = iconInk(ZavixIcons::folder);
    const int plus = iconInk(ZavixIcons::plus);
    // A failed registration also drops the outlined font that was loaded before, and the test
    // relies on this to reach the fallback state.
    EXPECT_FALSE(ds::registerOutlinedIconFont(u"/nonexistent/material-icons-outlined.woff2"_s));
    EXPECT_FALSE(ds::outlinedIconFontLoaded());
    const int filledFolder = iconInk(ZavixIcons::folder);
    EXPECT_GT(outlinedFolder, 0);
    // The outline must leave less than half the ink of the solid shape. A plain "less than" could
    // be met by a slightly smaller solid folder.
    EXPECT_LT(outlinedFolder * 2, filledFolder) << outlinedFolder << " vs " << filledFolder;
    EXPECT_EQ(iconInk(ZavixIcons::plus), plus) << "a filled glyph is the same either way";
    // Font registration is shared by the whole process, so the outlined font is put back for the
    // tests that run later. Equal ink afterwards shows that it really draws again.
    EXPECT_TRUE(ds::registerOutlinedIconFont(ds::outlinedIconFontFile()));
    EXPECT_EQ(iconInk(ZavixIcons::folder), outlinedFolder);
}

TEST(Icons, ValuesInDeclarationOrderAndSharedGlyphs)
{
    const char* names[] = {
        "all", "star", "starFill", "clock", "breach", "shieldAlert", "duplicate", "weakKey", "twofa", "expire",
        "login", "note", "card", "bank", "identity", "permit", "server", "database", "wifi", "membership",
        "passport", "driver", "mail", "reward", "license", "shield", "password", "sshKey", "plus", "search",
        "eye", "eyeOff", "copy", "paste", "check", "close", "chevronRight", "chevronLeft", "chevronDown", "edit",
        "trash", "external", "settings", "lock", "fingerprint", "social", "sync", "cloud", "tag", "attach",
        "arrow", "home", "refresh", "info", "alert", "globe", "history", "qr", "importIcon", "exportIcon",
        "language", "moon", "browser", "biometric", "dots", "folder", "favorite", "searchTab", "shieldTab", "text",
        "dragHandle"};
    // Also guards the loop, which indexes names by the icon count.
    ASSERT_EQ(std::size(names), size_t(kZavixIconCount));
    for (int i = 0; i < kZavixIconCount; ++i)
        EXPECT_STREQ(iconGlyph(ZavixIcons(i)).value, names[i]);
    // These pairs are separate icons with one shared glyph, so a code point cannot be used to find
    // out which icon is meant.
    EXPECT_EQ(iconGlyph(ZavixIcons::duplicate).codePoint, iconGlyph(ZavixIcons::copy).codePoint);
    EXPECT_EQ(iconGlyph(ZavixIcons::fingerprint).codePoint, iconGlyph(ZavixIcons::biometric).codePoint);
    EXPECT_EQ(iconGlyph(ZavixIcons::shield).codePoint, iconGlyph(ZavixIcons::shieldTab).codePoint);
    EXPECT_EQ(iconGlyph(ZavixIcons::twofa).codePoint, iconGlyph(ZavixIcons::qr).codePoint);
}

TEST(CategoryIcons, AliasesAndUnknownKeys)
{
    const CategoryTint login = CategoryIcon::resolve(u"login"_s);
    EXPECT_EQ(login.icon, ZavixIcons::login);
    EXPECT_EQ(argb(login.background), 0x1F007AFFu);
    // Keys are matched exactly: a capital letter or a hyphen in place of the underscore makes a
    // key unknown. Unknown and empty keys get the login tint, so the caller always has something
    // to draw.
    for (const char* k : {"unknown", "", "Login", "secure-note"}) {
        const CategoryTint t = CategoryIcon::resolve(QString::fromLatin1(k));
        EXPECT_EQ(t.icon, login.icon) << k;
        EXPECT_EQ(t.background, login.background) << k;
    }
    const std::pair<const char*, const char*> aliases[] = {
        {"secure_note", "note"}, {"credit_card", "card"},    {"bank_account", "bank"},  {"software_license", "license"},
        {"driver_license", "driver"}, {"email_account", "mail"}, {"reward_program", "reward"}};
    for (const auto& [a, b] : aliases) {
        const CategoryTint x = CategoryIcon::resolve(QString::fromLatin1(a));
        const CategoryTint y = CategoryIcon::resolve(QString::fromLatin1(b));
        EXPECT_EQ(x.icon, y.icon) << a;
        EXPECT_EQ(x.background, y.background) << a;
        EXPECT_EQ(x.glyph, y.glyph) << a;
        // Unknown keys resolve to login, so an alias and its target that were both missing would
        // compare equal above. This line catches that case.
        EXPECT_NE(x.icon, ZavixIcons::login) << a;
    }
    EXPECT_EQ(CategoryIcon::resolve(u"api_token"_s).icon, ZavixIcons::qr);
    EXPECT_EQ(CategoryIcon::resolve(u"custom_item"_s).icon, ZavixIcons::tag);
    EXPECT_EQ(argb(CategoryIcon::resolve(u"password"_s).glyph), 0xFF0F172Au);
    EXPECT_EQ(argb(CategoryIcon::resolve(u"driver"_s).background), 0x2984CC16u);
    // The glyph takes 22 of a 40 tile, a ratio of 0.55.
    EXPECT_DOUBLE_EQ(CategoryIcon::glyphSize(40), 22);
}

TEST(Controls, ToggleAndCheckboxMetrics)
{
    const ZavixToggleMetrics regular = toggleMetrics(false);
    EXPECT_EQ(regular.trackWidth, 40);
    EXPECT_EQ(regular.trackHeight, 22);
    // The thumb keeps 2 free on every side: 22 - 2 × 2 = 18. Switched on, it starts at 40 - 18 - 2
    // = 20. The small toggle follows the same sum with 32 - 14 - 2 = 16.
    EXPECT_EQ(regular.thumbDiameter(), 18);
    EXPECT_EQ(regular.thumbLeft(false), 2);
    EXPECT_EQ(regular.thumbLeft(true), 20);
    const ZavixToggleMetrics small = toggleMetrics(true);
    EXPECT_EQ(small.trackWidth, 32);
    EXPECT_EQ(small.thumbDiameter(), 14);
    EXPECT_EQ(small.thumbLeft(true), 16);
    const ZavixColorScheme& s = ZavixColorScheme::light();
    // The first flag chooses between accent and border, and the second takes the stronger variant
    // of that colour.
    EXPECT_EQ(toggleTrackColor(s, true, false), s.accent);
    EXPECT_EQ(toggleTrackColor(s, true, true), s.accentStrong);
    EXPECT_EQ(toggleTrackColor(s, false, false), s.border);
    EXPECT_EQ(toggleTrackColor(s, false, true), s.borderStrong);
    EXPECT_EQ(checkboxMetrics(ZavixCheckboxSize::sm).box, 14);
    EXPECT_EQ(checkboxMetrics(ZavixCheckboxSize::sm).glyph, 10);
    EXPECT_EQ(checkboxMetrics(ZavixCheckboxSize::md).box, 16);
    EXPECT_EQ(checkboxMetrics(ZavixCheckboxSize::md).glyph, 11.5);
    EXPECT_EQ(checkboxMetrics(ZavixCheckboxSize::md).labelSize, 12.5);
}

TEST(Menu, PlacementUnderTheAnchor)
{
    const QSize window(800, 600);
    const QSize menu(160, 120);
    // Anchor near the right edge: right edges line up, 4 below.
    const QRect right(700, 40, 80, 28);
    // The anchor ends at 700 + 80 = 780, so the menu of 160 spans 620 to 780. QRect::right() is
    // left + width - 1, which is why 1 is added wherever a right or bottom edge is compared.
    const QRect r = zavixMenuGeometry(right, menu, window, 140);
    EXPECT_EQ(r.right() + 1, 780);
    EXPECT_EQ(r.top(), 40 + 28 + 4);
    // Anchor at the left: from the placement box's left edge, kept inside.
    const QRect left(20, 40, 60, 28);
    const QRect l = zavixMenuGeometry(left, menu, window, 140);
    EXPECT_EQ(l.left(), 8); // 80 - 140 < 8
    // The anchor ends at 300 and the box of 140 starts at 160, where the menu starts too. The menu
    // is 20 wider than the box, so it reaches 320, past the anchor's right edge.
    const QRect mid(100, 40, 200, 28);
    EXPECT_EQ(zavixMenuGeometry(mid, menu, window, 140).left(), 300 - 140);
    // Past the middle the menu hangs from the anchor's right edge.
    const QRect pastMiddle(300, 40, 200, 28);
    // The anchor ends at 500, so the menu spans 340 to 500. The rule for the left side would have
    // put it at 360 to 520, so the difference between menu and box width shows which rule was
    // used.
    EXPECT_EQ(zavixMenuGeometry(pastMiddle, menu, window, 140).right() + 1, 500);
    // Near the bottom it moves up to stay inside.
    const QRect low(300, 560, 100, 28);
    // Directly under the anchor it would start at 560 + 28 + 4 = 592 and end at 712. It is moved
    // up to 472 so that it ends 8 above the window's lower edge, covering the anchor.
    EXPECT_EQ(zavixMenuGeometry(low, menu, window, 140).bottom() + 1, 600 - 8);
}

TEST(ConfirmDialogLayout, NarrowBelow480)
{
    // The limit itself, 480, is not narrow.
    EXPECT_TRUE(ConfirmDialog::narrowFor(479));
    EXPECT_FALSE(ConfirmDialog::narrowFor(480));
    // With 24 of margin on each side 431 would fit, but the card stops at 420. It therefore has
    // the same width on both sides of the 480 limit and does not jump there when the window is
    // resized.
    EXPECT_EQ(ConfirmDialog::cardWidthFor(479), 420);
    EXPECT_EQ(ConfirmDialog::cardWidthFor(400), 352); // 24 of margin each side
    EXPECT_EQ(ConfirmDialog::cardWidthFor(480), 420);
    EXPECT_EQ(ConfirmDialog::cardWidthFor(1200), 420);
}

TEST(Skeletons, PulseAndLineWidths)
{
    const ZavixColorScheme& s = ZavixColorScheme::dark();
    // One full pulse takes 3200: from fill to border at 1600 and back again. 4800 is one pulse
    // plus 1600, so it must match the border again and show that the cycle repeats.
    EXPECT_EQ(ZavixSkeleton::colorAt(s, 0), s.fill);
    EXPECT_EQ(ZavixSkeleton::colorAt(s, 1600), s.border);
    EXPECT_EQ(ZavixSkeleton::colorAt(s, 3200), s.fill);
    EXPECT_EQ(ZavixSkeleton::colorAt(s, 4800), s.border);
    // Both times are 800 away from the peak at 1600. They match only if the way back mirrors the
    // way out, easing included.
    EXPECT_EQ(ZavixSkeleton::colorAt(s, 800), ZavixSkeleton::colorAt(s, 2400)); // it reverses
    // The first two entries are -1, a marker and not a width to draw, so code that uses barWidth
    // has to handle negative values before laying out a bar. Index 6 gives the same 200 as index
    // 5.
    const qreal widths[] = {-1, -1, 220, 180, 120, 200, 200};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ZavixSkeletonLines::barWidth(i), widths[i]) << i;
}
