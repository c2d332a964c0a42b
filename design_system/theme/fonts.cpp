#include "design_system/theme/fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace pelmora::ds {

namespace {
// Installed by scripts/install-deps.sh (fonts-inter, fonts-jetbrains-mono,
// fonts-noto-cjk, fonts-material-design-icons-iconfont).
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};
// fonts-noto-cjk-extra.
constexpr const char* kCjkMediumFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc";
} // namespace

bool hasCjkMediumFace()
{
    return QFile::exists(QString::fromLatin1(kCjkMediumFile));
}

QStringList registerFonts()
{
    QStringList missing;
    for (const char* path : kFontFiles) {
        const QString file = QString::fromLatin1(path);
        if (!QFile::exists(file) || QFontDatabase::addApplicationFont(file) < 0)
            missing << file;
    }
    if (hasCjkMediumFace())
        QFontDatabase::addApplicationFont(QString::fromLatin1(kCjkMediumFile));
    return missing;
}

} // namespace pelmora::ds
