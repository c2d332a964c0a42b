#include "design_system/theme/fonts.h"

#include <QFile>
#include <QFontDatabase>

#include <atomic>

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

// Fonts are the process's, as Qt's font database is: read on every icon
// painted, so kept here rather than asked of the database.
std::atomic<bool> gOutlinedIcons{false};
} // namespace

QString outlinedIconFontFile()
{
#ifdef PELMORA_OUTLINED_ICON_FONT
    return QString::fromUtf8(PELMORA_OUTLINED_ICON_FONT);
#else
    return QString();
#endif
}

bool registerOutlinedIconFont(const QString& file)
{
    bool loaded = false;
    if (!file.isEmpty() && QFile::exists(file)) {
        const int id = QFontDatabase::addApplicationFont(file);
        loaded = id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(kOutlinedIconFamily));
    }
    gOutlinedIcons = loaded;
    return loaded;
}

bool outlinedIconFontLoaded()
{
    return gOutlinedIcons;
}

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
    const QString outlined = outlinedIconFontFile();
    if (!registerOutlinedIconFont(outlined))
        missing << (outlined.isEmpty() ? QStringLiteral("the outlined icon font (not built in)") : outlined);
    return missing;
}

} // namespace pelmora::ds
