// The life cycle every settings page takes from SettingsSubPage: built at
// its own first show in its window's language, rebuilt when what it watched
// changes, never before it was shown or after it stopped watching.
#include "vault_ui/common/settings_rows.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_sub_page.h"

#include "app_core/services/settings/settings_providers.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

class CountingPage final : public SettingsSubPage {
public:
    CountingPage(rx::Container& container, QWidget* parent) : SettingsSubPage(container, {}, parent) {}

    // The clipboard time each build saw.
    std::vector<int> builds;
    void poke() { refresh(); }
    void stop() { stopWatching(); }
    QStringList barTitles() const
    {
        QStringList titles;
        for (const SettingsSubPageBar* bar : findChildren<SettingsSubPageBar*>())
            titles << bar->title();
        return titles;
    }

protected:
    QString barTitle() const override { return pick(this, u"Counting", u"计数"); }
    void rebuild() override { builds.push_back(scope().watch(clipboardClearSecondsProvider)); }
};

class SettingsSubPageTest : public testing::HelperWindowTest {
protected:
    void flush()
    {
        settle();
        clock.flush();
        settle();
    }

    rx::Container container{clock};
};

// Qt shows a page's children before the page, and a page shown inside a
// hidden window only when the window shows: the build waits for the page's
// own show and runs once, whatever shows and hides come after.
TEST_F(SettingsSubPageTest, BuildsOnceAtItsOwnFirstShowInItsWindowsLanguage)
{
    struct Case {
        const char* name;
        bool windowShown;
        bool zh;
        const char* title;
    };
    const Case cases[] = {
        {"in a shown window", true, false, "Counting"},
        {"in a window shown later", false, true, "计数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget other;
        theme.install(&other);
        other.setLocale(c.zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        QWidget* parent = c.windowShown ? &window : &other;
        setZh(c.zh);
        auto page = std::make_unique<CountingPage>(container, parent);
        flush();
        EXPECT_TRUE(page->builds.empty()) << "built before it was shown";
        EXPECT_TRUE(page->barTitles().isEmpty());
        page->show();
        flush();
        if (!c.windowShown) {
            EXPECT_TRUE(page->builds.empty()) << "built while its window is hidden";
            other.show();
            flush();
        }
        EXPECT_EQ(page->builds.size(), 1u);
        EXPECT_EQ(page->barTitles(), QStringList{QString::fromUtf8(c.title)});
        page->hide();
        page->show();
        flush();
        EXPECT_EQ(page->builds.size(), 1u);
        EXPECT_EQ(page->barTitles().size(), 1);
    }
}

TEST_F(SettingsSubPageTest, RebuildsOnAChangeOnlyOnceShownAndUntilItStopsWatching)
{
    auto page = std::make_unique<CountingPage>(container, &window);
    container.set(clipboardClearSecondsProvider, 30);
    page->poke();
    flush();
    EXPECT_TRUE(page->builds.empty()) << "a change or a refresh before the first show built the page";

    page->show();
    flush();
    container.set(clipboardClearSecondsProvider, 60);
    flush();
    page->poke();
    EXPECT_EQ(page->builds, (std::vector<int>{30, 60, 60}));

    page->stop();
    container.set(clipboardClearSecondsProvider, 120);
    flush();
    page->poke();
    EXPECT_EQ(page->builds.size(), 3u) << "rebuilt after it stopped watching";
}

} // namespace
} // namespace pelmora::ui
