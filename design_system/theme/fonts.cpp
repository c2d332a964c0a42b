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
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};
// The CJK collections, each with the family it must provide. Registering a
// file makes Qt read every face in it at once (some 47 MiB of the three), so
// they are added only when the system's font list lacks their family; the
// system's faces are opened by Qt the first time a glyph needs them.
struct CjkFile {
    const char* path;
    const char* family;
    const char* style;
};
constexpr CjkFile kCjkFiles[] = {
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", kCjkFamily, "Regular"},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", kCjkFamily, "Bold"},
};
// fonts-noto-cjk-extra. The system lists its own family under the style its
// legacy name gives it, so any style of the family will do.
constexpr CjkFile kCjkMediumFile{"/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc", kCjkMediumFamily, nullptr};

bool registerCjk(const CjkFile& file)
{
    const QString path = QString::fromLatin1(file.path);
    if (!QFile::exists(path))
        return false;
    const QString family = QString::fromLatin1(file.family);
    const bool listed = QFontDatabase::families().contains(family) &&
                        (!file.style || QFontDatabase::styles(family).contains(QString::fromLatin1(file.style)));
    return listed || QFontDatabase::addApplicationFont(path) >= 0;
}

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
    return QFile::exists(QString::fromLatin1(kCjkMediumFile.path));
}

QStringList registerFonts()
{
    QStringList missing;
    for (const char* path : kFontFiles) {
        const QString file = QString::fromLatin1(path);
        if (!QFile::exists(file) || QFontDatabase::addApplicationFont(file) < 0)
            missing << file;
    }
    for (const CjkFile& file : kCjkFiles) {
        if (!registerCjk(file))
            missing << QString::fromLatin1(file.path);
    }
    if (hasCjkMediumFace())
        registerCjk(kCjkMediumFile);
    const QString outlined = outlinedIconFontFile();
    if (!registerOutlinedIconFont(outlined))
        missing << (outlined.isEmpty() ? QStringLiteral("the outlined icon font (not built in)") : outlined);
    return missing;
}

} // namespace pelmora::ds
