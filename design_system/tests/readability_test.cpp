// Readability of the design system: text that fits its box, focus that shows,
// glyphs that stand out from their tiles, CJK set in real weights.
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/fonts.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/display_tokens.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Kept long on purpose: the height tests expect each body to wrap to three lines or more in a
// 280-wide card, so a shorter text would fail them.
const QString kLongEnglish = u"Your recovery key is the only way back into this vault if you forget the master password. Print it, "
    "write it down or keep it somewhere safe and offline; anyone who holds it can open every item inside."_s;
// Chinese has no spaces, so this text wraps between characters where the English one wraps between
// words.
const QString kLongChinese = u"恢复密钥是忘记主密码后重新进入保险库的唯一方式。请将其打印、抄写或保存在安全的离线位置；"
    "任何持有它的人都能打开其中的每一个项目，所以不要通过聊天软件或电子邮件发送它。"_s;

// gtest calls SetUp before the first test, so every test here can rely on the design system's
// fonts being registered.
struct FontsRegistered : ::testing::Environment {
    void SetUp() override { ds::registerFonts(); }
};
// The initialiser runs before main, early enough for RUN_ALL_TESTS to see the environment. gtest
// takes ownership of the object, so it must not be deleted here.
const auto* const kFonts = ::testing::AddGlobalTestEnvironment(new FontsRegistered);

} // namespace

// ---------------------------------------------------------------------------
// Hint card height

TEST(HintCardHeight, FitsEveryWrappedLineAtAFixedWidth)
{
    const ZavixHintCardMetrics& m = kHintCardMetrics;
    const int width = 280;
    // The text column is the card's width less everything left of the text and the padding on the
    // right. The cast drops any fraction, so the measured column is never wider than the exact
    // one.
    const int inner = int(width - m.textLeft() - m.padding);
    struct Case {
        const char* name;
        QString body;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {"english", kLongEnglish, std::nullopt},
        {"chinese", kLongChinese, std::nullopt},
        {"english with title", kLongEnglish, u"Keep your recovery key safe"_s},
        {"chinese with title", kLongChinese, u"妥善保管恢复密钥，它可以重置你的主密码"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The card has no parent and is never shown, so heightForWidth is asked before any layout
        // has run.
        HintCard card(ZavixIcons::info, HintTone::info, c.title, c.body);
        ASSERT_TRUE(card.hasHeightForWidth());
        const int h = card.heightForWidth(width);

        // What the text itself needs when wrapped to the text column.
        const QFontMetrics body(zavixFont(m.bodySize));
        // The rectangle's height of 100000 is only room to grow: the width forces the wrapping,
        // and the returned box has the height of the wrapped lines.
        const QRect bodyBox = body.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, c.body);
        int need = bodyBox.height();
        if (c.title) {
            // The title is measured in its own font, since its size and weight decide where it
            // wraps. It adds its wrapped height and the gap below it to what the body needs.
            const QFontMetrics title(zavixFont(m.titleSize, 600, -0.1));
            need += title.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, *c.title).height() +
                    int(m.titleGap);
        }
        // A lower bound, not an equality: the card may be taller than the bare font metrics ask
        // for, but must hold the text plus padding above and below.
        EXPECT_GE(h, need + 2 * int(m.padding)) << "text needs " << need;
        // Several lines at this width, each at the body's line height at least.
        // One line of the body's own script (the CJK face is taller than Inter).
        const int oneLine = body.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, c.body.left(1)).height();
        // Dividing the wrapped height by one line's height recovers the line count. Rounding
        // absorbs small differences in spacing: a box 79 high with lines of 16 gives 4.94, so 5
        // lines.
        const int bodyLines = int(std::lround(bodyBox.height() / qreal(oneLine)));
        EXPECT_GE(bodyLines, 3);
        // The second bound uses the design's line height, a factor on the font size, instead of
        // the font's own. With a size of 10 and a factor of 1.5, five lines need 75 plus the two
        // paddings.
        EXPECT_GE(h, 2 * m.padding + bodyLines * m.bodySize * m.bodyLineHeight);
    }
}

// Checks that height-for-width also works through a real QVBoxLayout, which has to ask the card
// for the height at the width it hands out.
TEST(HintCardHeight, ALayoutGivesTheCardTheHeightItsWidthNeeds)
{
    for (const QString& body : {kLongEnglish, kLongChinese}) {
        QWidget host;
        Theme theme(ZavixBrightness::light);
        theme.install(&host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; addWidget makes it a child of host, which deletes it at the
        // end of each round.
        auto* card = new HintCard(ZavixIcons::alert, HintTone::warning, std::nullopt, body);
        layout->addWidget(card);
        // The stretch takes up what is left of the 600-high host. Without it the layout could give
        // the card the spare height, and the equality below would no longer measure what the text
        // needs.
        layout->addStretch();
        host.setFixedWidth(280);
        host.resize(280, 600);
        host.show();
        // Geometry is set while events are processed, so the test waits for the final width before
        // it reads the height.
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->width() == 280; }));
        EXPECT_EQ(card->height(), card->heightForWidth(280));
        // The size hint is the height at the width it hints.
        EXPECT_EQ(card->sizeHint().height(), card->heightForWidth(card->sizeHint().width()));
        // Narrower means taller, never shorter.
        EXPECT_GT(card->heightForWidth(200), card->heightForWidth(280));
        // Not strict, unlike the comparison with 200: a wider card may still break the text into
        // the same number of lines.
        EXPECT_GE(card->heightForWidth(280), card->heightForWidth(400));
    }
}

// ---------------------------------------------------------------------------
// Focus ring

namespace {

// The same pixel read twice, so any difference between the two colours comes from the change of
// focus.
struct RingProbe {
    QColor unfocused;
    QColor focused;
};

// Paints a button on the window's background and reads the pixel just outside
// its left edge, where the focus ring lies, without and with keyboard focus.
RingProbe probeRing(ZavixBrightness brightness, ZavixButtonVariant variant, bool danger)
{
    // Declared before the window so that it is destroyed after it: the window and its child
    // buttons never outlive the theme installed on them.
    Theme theme(brightness);
    QWidget window;
    theme.install(&window);
    window.setAutoFillBackground(true);
    window.resize(240, 90);
    // Created before the probed button, because Qt's tab order follows creation order: one Tab
    // from here lands on the other. It sits lower in the window, clear of the probed pixel.
    auto* other = new ZavixButton(u"Other"_s, [] {}, &window);
    other->move(20, 50);
    ZavixButtonOptions options;
    options.variant = variant;
    options.danger = danger;
    auto* button = new ZavixButton(u"Continue"_s, [] {}, options, &window);
    button->move(20, 10);
    button->resize(button->sizeHint());
    window.show();
    QApplication::setActiveWindow(&window);
    // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and this
    // function returns a RingProbe. After a failure it therefore carries on and still reads both
    // pixels.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus is parked here so that the first grab shows the probed button without it.
    other->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    // One pixel left of the button at half its height, clear of the rounded corners: with the
    // button at x 20 the probe is at x 19. Widget coordinates match the grabbed image at a device
    // pixel ratio of 1.
    const QPoint probe(button->x() - 1, button->y() + button->height() / 2);
    RingProbe r;
    r.unfocused = window.grab().toImage().pixelColor(probe);
    // Tab from the other button moves focus to this one.
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
    EXPECT_TRUE(button->hasFocusRing());
    r.focused = window.grab().toImage().pixelColor(probe);
    return r;
}

// Sum of the differences in red, green and blue, from 0 to 765; alpha is ignored. From (10, 20,
// 30) to (30, 20, 0) it is 20 + 0 + 30 = 50.
double channelDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// Probes all 16 combinations of scheme, variant and danger. The threshold of 60 is a sum over
// three channels, for example 20 in each.
TEST(ButtonFocusRing, EveryVariantShowsARingWhenFocusedByKeyboard)
{
    const ZavixButtonVariant variants[] = {ZavixButtonVariant::primary, ZavixButtonVariant::secondary,
                                           ZavixButtonVariant::ghost, ZavixButtonVariant::soft};
    for (ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        for (ZavixButtonVariant variant : variants) {
            for (bool danger : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "dark=" << (brightness == ZavixBrightness::dark)
                                                  << " variant=" << int(variant) << " danger=" << danger);
                const RingProbe r = probeRing(brightness, variant, danger);
                EXPECT_GE(channelDistance(r.unfocused, r.focused), 60)
                    << r.unfocused.name().toStdString() << " -> " << r.focused.name().toStdString();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Category glyphs on their tiles

namespace {

// Source-over blending onto a backdrop taken as opaque; the result is opaque too. Black at alpha
// 0.1 over white gives 0.9 in each channel.
QColor over(const QColor& top, const QColor& below)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// Relative luminance as WCAG defines it: 0 for black, 1 for white. Channels are made linear before
// weighting. Alpha plays no part, so translucent colours have to be flattened with over() first.
qreal luminance(const QColor& c)
{
    auto lin = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// WCAG contrast ratio, the same in either order. It runs from 1 for equal luminance to 21 for
// black on white, 1.05 / 0.05; the added 0.05 also keeps the divisor above zero.
qreal contrast(const QColor& a, const QColor& b)
{
    const qreal x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The glyph against its tile where tiles sit: on the page and on cards.
qreal glyphContrast(const QString& key, ZavixBrightness brightness)
{
    const ZavixColorScheme& s = brightness == ZavixBrightness::dark ? ZavixColorScheme::dark() : ZavixColorScheme::light();
    const CategoryTint t = CategoryIcon::resolve(key, brightness);
    // Above the highest possible ratio of 21, so the first backdrop always replaces it.
    qreal worst = 100;
    for (const QColor& backdrop : {s.background, s.surface, s.surfaceRaised}) {
        // The tile is flattened onto the backdrop first, then the glyph onto that result, in the
        // order they are stacked on screen.
        const QColor tile = over(t.background, backdrop);
        worst = std::min(worst, contrast(over(t.glyph, tile), tile));
    }
    return worst;
}

} // namespace

TEST(CategoryGlyphContrast, NoCategoryFallsBelowItsFloorInEitherScheme)
{
    // The glyph–tile contrast each category keeps: 3:1 wherever it has it,
    // otherwise what it has today, so no colour change makes one worse. The
    // slate pair reaches 3:1 in the dark scheme through its own colours.
    struct Row {
        const char* key;
        qreal light;
        qreal dark;
    };
    // Each floor applies to the worst of the three backdrops: secure_note passes in light only if
    // page, surface and raised surface all give at least 2.7. A new category is not checked until
    // it has a row here.
    const Row rows[] = {
        {"login", 3.0, 3.0},          {"password", 3.0, 3.0},         {"secure_note", 2.7, 3.0},
        {"credit_card", 3.0, 2.3},    {"bank_account", 3.0, 2.2},     {"identity", 3.0, 2.7},
        {"membership", 3.0, 2.4},     {"server", 3.0, 2.2},           {"ssh_key", 3.0, 3.0},
        {"database", 3.0, 2.0},       {"wifi", 3.0, 1.6},             {"software_license", 3.0, 2.6},
        {"passport", 3.0, 2.2},       {"driver_license", 3.0, 2.2},   {"email_account", 3.0, 2.2},
        {"reward_program", 3.0, 2.0}, {"permit", 3.0, 1.7},           {"social", 3.0, 1.6},
        {"api_token", 3.0, 2.0},      {"custom_item", 3.0, 3.0},
    };
    for (const Row& r : rows) {
        const QString key = QString::fromLatin1(r.key);
        EXPECT_GE(glyphContrast(key, ZavixBrightness::light), r.light) << r.key << " light";
        EXPECT_GE(glyphContrast(key, ZavixBrightness::dark), r.dark) << r.key << " dark";
    }
}

TEST(CategoryGlyphContrast, TheLightSchemeKeepsItsColoursAndTheWidgetFollowsItsTheme)
{
    // Only the dark scheme changes: the light colours stay the shared ones.
    for (const char* key : {"password", "custom_item"}) {
        const CategoryTint light = CategoryIcon::resolve(QString::fromLatin1(key));
        // rgba() packs alpha first, so this is an opaque glyph; the background below is the same
        // colour at alpha 0x1A, 26 of 255.
        EXPECT_EQ(light.glyph.rgba(), 0xFF0F172Au) << key;
        EXPECT_EQ(light.background.rgba(), 0x1A0F172Au) << key;
        EXPECT_NE(CategoryIcon::resolve(QString::fromLatin1(key), ZavixBrightness::dark).glyph, light.glyph) << key;
    }
    // The counterpart to the keys above: login has one glyph colour for both schemes.
    EXPECT_EQ(CategoryIcon::resolve(u"login"_s, ZavixBrightness::dark).glyph,
              CategoryIcon::resolve(u"login"_s).glyph);

    // The widget paints with the brightness of the window it sits in.
    for (ZavixBrightness brightness : {ZavixBrightness::light, ZavixBrightness::dark}) {
        QWidget window;
        Theme theme(brightness);
        theme.install(&window);
        // Made a child of the themed window, as the brightness is to come from there and is not
        // passed in. render() paints it without the window being shown.
        auto* icon = new CategoryIcon(u"password"_s, 40, 10, &window);
        QImage img(icon->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        icon->render(&img);
        const QColor glyph = CategoryIcon::resolve(u"password"_s, brightness).glyph;
        bool found = false;
        // Pixels on the glyph's rim are only partly covered and mix with the tile, so one fully
        // opaque pixel close to the expected colour is enough. Both loops stop at the first match.
        for (int y = 0; y < img.height() && !found; ++y)
            for (int x = 0; x < img.width() && !found; ++x)
                found = img.pixelColor(x, y).alpha() == 255 && channelDistance(img.pixelColor(x, y), glyph) < 12;
        EXPECT_TRUE(found) << "dark=" << (brightness == ZavixBrightness::dark);
    }
}

// ---------------------------------------------------------------------------
// CJK weights

namespace {

// The face Qt sets the Chinese part of a text in, with a given font.
QRawFont chineseFace(const QFont& font)
{
    // Glyph runs exist only once a line has been laid out. The text is all Chinese, so the first
    // run stands for the whole; with no runs the result is an invalid QRawFont, which callers can
    // test with isValid().
    QTextLayout layout(u"密码保险库"_s, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QRawFont() : runs.first().rawFont();
}

// Text, position and white background are fixed, so two of these images differ only through the
// font, and comparing them compares the drawn glyphs.
QImage drawChinese(const QFont& font)
{
    QImage img(160, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, 28), u"密码保险库"_s);
    return img;
}

} // namespace

TEST(CjkWeights, MediumAndSemiboldStylesUseTheRealMediumFace)
{
    // The medium face comes from an optional package; without it there is nothing to compare
    // against, so the test is skipped instead of failing.
    if (!ds::hasCjkMediumFace())
        GTEST_SKIP() << "fonts-noto-cjk-extra is not installed";
    ASSERT_TRUE(QFontDatabase::styles(QString::fromLatin1(ds::kCjkFamily)).contains(u"Medium"_s));

    // The reference font names the medium family directly, without going through zavixFont. Its
    // pixel size has to equal the 16 passed to zavixFont below.
    QFont medium(QString::fromLatin1(ds::kCjkMediumFamily));
    medium.setPixelSize(16);
    // The family carries the medium face alone.
    ASSERT_EQ(QFontDatabase::styles(QString::fromLatin1(ds::kCjkMediumFamily)).size(), 1);
    // Qt silently substitutes another font for a family it cannot find, so the reference is shown
    // to be the real face before anything is compared with it.
    ASSERT_EQ(QFontInfo(medium).family(), QString::fromLatin1(ds::kCjkMediumFamily));
    ASSERT_EQ(chineseFace(medium).styleName(), u"Medium"_s);

    struct Case {
        int weight;
        const char* style;
    };
    // 500 and 600 both expect the Medium face; 700 moves on to Bold.
    for (const Case& c : {Case{400, "Regular"}, Case{500, "Medium"}, Case{600, "Medium"}, Case{700, "Bold"}}) {
        SCOPED_TRACE(c.weight);
        const QRawFont face = chineseFace(zavixFont(16, c.weight));
        ASSERT_TRUE(face.isValid());
        // A prefix match, since the face may come from the main CJK family or from a family whose
        // name extends it.
        EXPECT_TRUE(face.familyName().startsWith(QString::fromLatin1(ds::kCjkFamily))) << face.familyName().toStdString();
        EXPECT_EQ(face.styleName(), QString::fromLatin1(c.style)) << face.familyName().toStdString();
    }

    // Drawn exactly as the medium face draws: nothing is emboldened on top of it.
    medium.setWeight(QFont::Medium);
    // Hinting and antialiasing change pixels as well, so the reference needs settings that draw as
    // zavixFont does, or the images would differ even with the same face.
    medium.setHintingPreference(QFont::PreferNoHinting);
    medium.setStyleStrategy(QFont::PreferAntialias);
    const QImage real = drawChinese(medium);
    EXPECT_EQ(drawChinese(zavixFont(16, 500)), real);
    EXPECT_EQ(drawChinese(zavixFont(16, 600)), real);
    // Regular and Bold must differ from the reference, which shows that the image comparison can
    // tell weights apart.
    EXPECT_NE(drawChinese(zavixFont(16, 700)), real);
    EXPECT_NE(drawChinese(zavixFont(16, 400)), real);
    // The text styles at those weights reach the same face.
    EXPECT_EQ(chineseFace(ZavixTextStyles::label().font()).styleName(), u"Medium"_s);
    EXPECT_EQ(chineseFace(ZavixTextStyles::title().font()).styleName(), u"Medium"_s);
}

// QFontInfo describes the font Qt matched, not the one requested, so a fallback family or a
// missing weight would show up here.
TEST(CjkWeights, LatinTextKeepsInterAtEveryWeight)
{
    for (int w : {400, 500, 600, 700}) {
        const QFontInfo info(zavixFont(13, w));
        EXPECT_EQ(info.family(), QString::fromLatin1(ds::kSansFamily)) << w;
        EXPECT_EQ(info.weight(), w) << w;
    }
}
