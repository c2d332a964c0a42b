// Small indicators: strength meter, favicon, mark, badges, skeleton, empty state, driven with real events.
#include "design_system/components/empty_state.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/sync_status_badge.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_mark.h"
#include "design_system/tests/component_fixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace Qt::StringLiterals;
using pelmora::testing::ComponentTest;

// The tooltip depends on the label as well: with a label it is the caller's text or, failing that,
// the Chinese default for the score; without one there is none.
TEST_F(ComponentTest, StrengthMeterTooltipDefaultsToChinese)
{
    auto* meter = place(new PasswordStrengthMeter(3, u"Strong"_s));
    EXPECT_EQ(meter->toolTip(), u"强 — 离线攻击需数月"_s);
    auto* custom = place(new PasswordStrengthMeter(3, u"Strong"_s, u"Months offline"_s));
    EXPECT_EQ(custom->toolTip(), u"Months offline"_s);
    // No label, so even the tooltip text passed in is dropped.
    auto* bar = place(new PasswordStrengthMeter(2, std::nullopt, u"ignored"_s));
    EXPECT_TRUE(bar->toolTip().isEmpty());
}

TEST_F(ComponentTest, FaviconShowsDecodedBytesOrTheLetterTile)
{
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    // The buffer writes straight into png, so after save() the array holds an encoded image and
    // the test needs no file on disk.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    EXPECT_TRUE(place(new BrandFavicon(u"a.io"_s, u"A"_s, png, 36, 8))->showsImage());
    // Bytes that are present but do not decode must end in the same fallback as the empty array on
    // the next line.
    EXPECT_FALSE(place(new BrandFavicon(u"a.io"_s, u"A"_s, QByteArray("junk"), 36, 8))->showsImage());
    EXPECT_FALSE(place(new BrandFavicon(u"a.io"_s, u"A"_s, {}, 36, 8))->showsImage());
}

TEST_F(ComponentTest, MarkFollowsTheThemesAccent)
{
    auto* mark = place(new ZavixMark(32));
    // rgba() packs the colour as 0xAARRGGBB, so the leading FF is full opacity. The mark is not
    // rebuilt between the two checks; the same object has to pick up the dark accent.
    EXPECT_EQ(mark->effectiveColor().rgba(), 0xFF007AFFu);
    theme_.setBrightness(ZavixBrightness::dark);
    EXPECT_EQ(mark->effectiveColor().rgba(), 0xFF0A84FFu);
    // Built while the dark theme is in effect: a colour given to the constructor wins over the
    // accent.
    EXPECT_EQ(place(new ZavixMark(32, QColor(Qt::white)))->effectiveColor(), QColor(Qt::white));
}

// A glyph named by a role takes the role's colour of the theme in effect, now
// and after a switch; an explicit colour stays; none means textSecondary.
TEST_F(ComponentTest, IconColourFollowsItsRoleAcrossThemes)
{
    // Expected colours are read from the two schemes, not written out, so a change of palette does
    // not break the cases.
    const struct {
        const char* what;
        ZavixIcon* icon;
        QColor light;
        QColor dark;
    } cases[] = {
        {"role", new ZavixIcon(ZavixIcons::check, 14, ZavixColorRole::success),
         ZavixColorScheme::light().success, ZavixColorScheme::dark().success},
        {"colour", new ZavixIcon(ZavixIcons::shield, 14, QColor(Qt::white)), QColor(Qt::white), QColor(Qt::white)},
        {"none", new ZavixIcon(ZavixIcons::info, 14), ZavixColorScheme::light().textSecondary,
         ZavixColorScheme::dark().textSecondary},
    };
    // All icons are placed before the first check and kept through the switch, so the dark values
    // come from live widgets following the theme, not from new ones.
    for (const auto& c : cases)
        place(c.icon);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.icon->effectiveColor(), c.light);
    }
    theme_.setBrightness(ZavixBrightness::dark);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.icon->effectiveColor(), c.dark);
    }
    // A role set later wins over the colour given first, and the glyph changes with it.
    cases[1].icon->set(ZavixIcons::alert, ZavixColorRole::warning);
    // The theme is still dark here, which is why the role is compared with the dark scheme's
    // warning colour.
    EXPECT_EQ(cases[1].icon->icon(), ZavixIcons::alert);
    EXPECT_EQ(cases[1].icon->effectiveColor(), ZavixColorScheme::dark().warning);
}

// Padding widens the widget and moves the glyph, which keeps its size.
TEST_F(ComponentTest, IconPaddingMovesTheGlyphInsideALargerBox)
{
    // Finds where the glyph was really painted: renders the icon onto a transparent image and
    // unites every pixel with alpha above 40 into one rectangle. The threshold keeps faint
    // antialiased edges from stretching the box. If nothing was painted, the result is an empty
    // rectangle.
    const auto inkOf = [](ZavixIcon* icon) {
        QImage image(icon->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        icon->render(&image);
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 40)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    auto* plain = place(new ZavixIcon(ZavixIcons::alert, 13, ZavixColorRole::warning));
    auto* padded = place(new ZavixIcon(ZavixIcons::alert, 13, ZavixColorRole::warning));
    // The 13 px glyph gets 0 + 1 across and 2 + 1 down, which makes the 14 by 16 size below. With
    // 0 on the left and 2 on top, the ink moves straight down by 2.
    padded->setPadding({0, 2, 1, 1});
    EXPECT_EQ(plain->size(), QSize(13, 13));
    EXPECT_EQ(padded->size(), QSize(14, 16));
    const QRect a = inkOf(plain);
    const QRect b = inkOf(padded);
    // An icon that painted nothing would have no position to compare.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(b, a.translated(0, 2));
}

TEST_F(ComponentTest, BadgeMetricsAndCloseChip)
{
    // The final true selects the small form, 16 high with 10.5 text, against 20 for the tag below.
    auto* small = place(new ZavixBadge(u"2FA"_s, ZavixBadgeTone::success, ZavixIcons::check, true));
    EXPECT_EQ(small->height(), 16);
    EXPECT_DOUBLE_EQ(small->fontSize(), 10.5);
    int closed = 0;
    // Passing a close callback is what gives the tag its chip; the chip is then checked for null
    // before it is used.
    auto* tag = place(new ZavixBadge(u"work"_s, ZavixBadgeTone::neutral, std::nullopt, false, [&] { ++closed; }));
    EXPECT_EQ(tag->height(), 20);
    EXPECT_DOUBLE_EQ(tag->rightPadding(), 2);
    ASSERT_NE(tag->closeChip(), nullptr);
    EXPECT_FALSE(tag->closeChip()->isHovered());
    // The point is in the chip's own coordinates, not the badge's.
    QTest::mouseClick(tag->closeChip(), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_EQ(closed, 1);
}

TEST_F(ComponentTest, SyncBadgeShowsDetailOnlyWhenSynced)
{
    // Detail needs both the synced state and a detail text. The loop varies the state with the
    // text kept, and the last line keeps the state and leaves out the text.
    EXPECT_TRUE(place(new SyncStatusBadge(SyncState::synced, u"Synced"_s, u"just now"_s))->showsDetail());
    for (SyncState s : {SyncState::syncing, SyncState::offline, SyncState::failed, SyncState::localOnly})
        EXPECT_FALSE(place(new SyncStatusBadge(s, u"x"_s, u"just now"_s))->showsDetail());
    EXPECT_FALSE(place(new SyncStatusBadge(SyncState::synced, u"Synced"_s))->showsDetail());
}

TEST_F(ComponentTest, SkeletonPaintsThePulseColourItReports)
{
    // Given its parent directly and not passed through place(), so it still reports the plain fill
    // colour from the theme.
    EXPECT_EQ((new ZavixSkeleton(120, 12, 6, &window_))->currentColor(), zavix(&window_).fill); // not started
    auto* bar = place(new ZavixSkeleton(120, 12, 6));
    QList<QRgb> seen;
    // Takes four samples with a wait after each, so three waits of 250 lie between the first and
    // the last.
    for (int i = 0; i < 4; ++i) {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty render flags leave out the window background and child widgets, so the pixel read
        // next holds only what the skeleton paints itself.
        bar->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // (60, 6) is the middle of the 120 by 12 bar, clear of its edges. The colour is read right
        // after the render, before the next wait lets the pulse move on.
        EXPECT_EQ(image.pixel(60, 6), bar->currentColor().rgba());
        seen.append(image.pixel(60, 6));
        waitAnimations(250);
    }
    EXPECT_NE(seen.first(), seen.last()); // it pulses
}

TEST_F(ComponentTest, EmptyStateEntersOnceFromBelowAndSmall)
{
    // Built without being placed, so the starting values can be read before the entrance runs:
    // invisible, at 96% scale and offset by a fraction of 0.04.
    auto* e = new ZavixEmptyState(ZavixIcons::search, u"No results"_s);
    EXPECT_DOUBLE_EQ(e->currentOpacity(), 0);
    EXPECT_DOUBLE_EQ(e->currentScale(), 0.96);
    EXPECT_DOUBLE_EQ(e->currentOffsetFraction(), 0.04);
    place(e);
    e->resize(300, 200);
    // The entrance lasts 400 ms; a loaded machine may take longer to run it.
    ASSERT_TRUE(animations_.advanceUntil([&] { return e->currentOpacity() == 1 && e->currentScale() == 1; }, 2000));
    EXPECT_DOUBLE_EQ(e->currentOpacity(), 1);
    EXPECT_DOUBLE_EQ(e->currentScale(), 1);
    // The wait above ends on opacity and scale alone, so this checks that the offset has arrived
    // by the same moment.
    EXPECT_DOUBLE_EQ(e->currentOffsetFraction(), 0);
    e->setTexts(u"Still nothing"_s, u"Try another word"_s);
    EXPECT_DOUBLE_EQ(e->currentOpacity(), 1); // no replay
}
