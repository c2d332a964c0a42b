// Renders every registered screen state, light and dark, English and Chinese:
//   pelmora_screens OUT [--only <screen>]
// writes OUT/<screen>-<state>-<light|dark>-<en|zh>.png, and for the settings
// OUT/settings-<state>-light-<en|zh>-live.png after switching from the other
// language, and prints how many. A picture that shows text of the other
// language (English words on a Chinese screen, Chinese on an English one) is
// named with those texts; with --strict-language the run then fails.
#include "pelmora/screens/screen_renderer.h"

#include "design_system/theme/fonts.h"
#include "vault_ui/screens/registrations.h"
#include "vault_ui/screens/screen_catalog.h"

#include "design_system/components/motion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace pelmora;

namespace {

struct Registration {
    const char* module;
    void (*add)(ui::ScreenCatalog&);
};

// Every module's states; a module's function joins this list when it lands.
constexpr Registration kRegistrations[] = {
    {"design samples", &ui::registerDesignSamples},
    {"interface helpers", &ui::registerHelperScreens},
    {"frame", &ui::registerFrameScreens},
    {"shell and vault home", &ui::registerShellScreens},
    {"item detail", &ui::registerDetailScreens},
    {"generator", &ui::registerGeneratorScreens},
    {"item editor", &ui::registerEditorScreens},
    {"onboarding and unlock", &ui::registerAuthScreens},
    {"quick access and sharing", &ui::registerQuickAccessScreens},
    {"settings", &ui::registerSettingsScreens},
    {"item actions, history and attachments", &ui::registerItemScreens},
    {"sync settings", &ui::registerSyncScreens},
    {"shared vaults", &ui::registerSharedVaultScreens},
    {"watchtower, vault switcher and tab bar", &ui::registerWatchtowerScreens},
    {"phone layout", &ui::registerPhoneScreens},
};

// Prints what a picture shows in the other language; 1 when it shows any.
int reportOtherLanguage(const ui::ScreenState& state, bool zh, const QStringList& texts)
{
    for (const QString& text : texts)
        std::fprintf(stderr, "pelmora_screens: %s-%s-%s: %s\n", qPrintable(state.screen), qPrintable(state.state),
                     zh ? "zh" : "en", qPrintable(text));
    return texts.isEmpty() ? 0 : 1;
}

int usage()
{
    std::fprintf(stderr, "usage: pelmora_screens OUT [--only <screen>] [--strict-language]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QString outDir;
    QString only;
    bool strictLanguage = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--strict-language")) {
            strictLanguage = true;
        } else if (arg == QLatin1String("--only")) {
            if (++i >= argc)
                return usage();
            only = QString::fromLocal8Bit(argv[i]);
        } else if (outDir.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            outDir = arg;
        } else {
            return usage();
        }
    }
    if (outDir.isEmpty())
        return usage();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // States that reach the real vault core keep its files here, never in the user's.
    QTemporaryDir dataDir;
    if (!dataDir.isValid()) {
        std::fprintf(stderr, "pelmora_screens: no temporary directory: %s\n", qPrintable(dataDir.errorString()));
        return 1;
    }
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(dataDir.path()));

    QApplication app(argc, argv);
    // Pictures of end states: every entrance and fade is at rest from the first frame.
    pelmora::motion::setEnabled(false);
    for (const QString& missing : ds::registerFonts())
        std::fprintf(stderr, "pelmora_screens: font missing: %s\n", qPrintable(missing));
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "pelmora_screens: cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    ui::ScreenCatalog catalog;
    for (const Registration& r : kRegistrations)
        r.add(catalog);

    int matched = 0;
    int written = 0;
    int failed = 0;
    int mixed = 0;
    for (const ui::ScreenState& state : catalog.states()) {
        if (!only.isEmpty() && state.screen != only)
            continue;
        ++matched;
        for (bool dark : {false, true}) {
            for (bool zh : {false, true}) {
                QStringList other;
                if (screens::renderState(state, {dark, zh}, outDir, &other).isEmpty())
                    ++failed;
                else
                    ++written;
                // The words do not change with the theme: reported once.
                if (!dark)
                    mixed += reportOtherLanguage(state, zh, other);
            }
        }
        // The settings, where the language is switched, once more in each
        // language after a live switch from the other, light only. (Other
        // states build their pages directly; in the app the router builds
        // those anew on a switch.)
        if (state.screen != QLatin1String("settings"))
            continue;
        for (bool zh : {false, true}) {
            QStringList other;
            if (screens::renderState(state, {false, zh, true}, outDir, &other).isEmpty())
                ++failed;
            else
                ++written;
            mixed += reportOtherLanguage(state, zh, other);
        }
    }
    if (matched == 0) {
        std::fprintf(stderr, "pelmora_screens: no screen state%s%s\n", only.isEmpty() ? "" : " named ",
                     qPrintable(only));
        return 1;
    }
    std::printf("%d PNG files written to %s\n", written, qPrintable(QDir(outDir).absolutePath()));
    // Sample data (item names, tags) is the sample's own and may be either
    // language: the texts are listed for review, and fail the run only when asked.
    if (mixed > 0)
        std::fprintf(stderr, "pelmora_screens: %d pictures show text of the other language\n", mixed);
    return failed == 0 && (mixed == 0 || !strictLanguage) ? 0 : 1;
}
