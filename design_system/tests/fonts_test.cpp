#include "design_system/theme/fonts.h"

#include <QFontDatabase>
#include <QRawFont>

#include <gtest/gtest.h>

TEST(Fonts, EveryApplicationFontIsRegistered)
{
    EXPECT_EQ(pelmora::ds::registerFonts(), QStringList());
    const QStringList families = QFontDatabase::families();
    for (const char* family : {pelmora::ds::kSansFamily, pelmora::ds::kMonoFamily, pelmora::ds::kCjkFamily,
                               pelmora::ds::kIconFamily, pelmora::ds::kOutlinedIconFamily})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
}
