// The item detail's top bar and badges over the real vault core: the strength
// badge reads the core's score on the scale the health scan lists as weak,
// and an item in the trash offers no edit.
#include "vault_ui/tests/vault/actions/actions_fixture.h"

#include "pelmora/services/ffi_password_tools.h"
#include "pelmora/services/ffi_watchtower_service.h"

#include "app_core/services/generator/password_generator_service.h"
#include "app_core/services/watchtower/watchtower_service.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/zavix_button.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {
namespace {

class DetailOverCore : public ActionsOverCore {
protected:
    DetailOverCore()
    {
        extraOverrides.push_back(rx::overrideWithValue(
            passwordGeneratorServiceProvider,
            std::shared_ptr<PasswordGeneratorService>(std::make_shared<FfiPasswordGeneratorService>(bridge))));
    }

    // The detail's strength badge once the core has scored it: its words.
    QString badgeOf(const QString& id)
    {
        ItemDetailPanel* panel = showSelected(id);
        PasswordStrengthMeter* meter = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                meter = panel ? panel->findChild<PasswordStrengthMeter*>() : nullptr;
                return meter && meter->isVisible();
            },
            10000));
        return meter ? meter->accessibleName() : QString();
    }
};

// What the sidebar and the health page call weak never wears a word that
// sounds safe on the badge: the core's score 2 is listed weak, so the badge
// says "Weak" for it, in either language.
TEST_F(DetailOverCore, AScoreTheScanListsAsWeakNeverReadsBetterThanWeak)
{
    const struct {
        const char* password;
        bool weak;
    } cases[] = {
        {"kV9#", true},                // too short: score 1 at most
        {"kV9#qX2pL!z", true},         // 11 random characters: score 2
        {"passwordpassword", true},    // long but guessable
        {"kV9#q-unseen-7f3c-Pelmora", false},
    };
    std::vector<QString> ids;
    for (const auto& c : cases) {
        VaultItem item = actionsLogin(u"Item %1"_s.arg(ids.size()), QString::fromLatin1(c.password));
        ids.push_back(stored(item));
    }
    FfiWatchtowerService scan(bridge);
    const WatchtowerReport report = pelmora::testing::waitFor(scan.scan(false), 30000);

    const struct {
        QLocale locale;
        QStringList weakWords;
        QStringList reassuring;
    } languages[] = {
        {QLocale(QLocale::English), {u"Very weak"_s, u"Weak"_s}, {u"Fair"_s, u"Strong"_s, u"Very strong"_s}},
        {QLocale(QLocale::Chinese, QLocale::China), {u"极弱"_s, u"弱"_s}, {u"一般"_s, u"强"_s, u"极强"_s}},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.locale.name().toStdString());
        delete shown;
        window.setLocale(language.locale);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].password);
            const bool listedWeak = std::any_of(report.findings.begin(), report.findings.end(), [&](const auto& f) {
                return f.itemId == ids[i] && f.kind == WatchtowerFindingKind::weakPassword;
            });
            ASSERT_EQ(listedWeak, cases[i].weak);
            const QString badge = badgeOf(ids[i]);
            if (listedWeak)
                EXPECT_TRUE(language.weakWords.contains(badge)) << badge.toStdString();
            else
                EXPECT_TRUE(language.reassuring.contains(badge)) << badge.toStdString();
        }
    }
}

// In the trash an item is restored before it is edited: its Edit is shown
// disabled and a click opens no editor; restored, it edits again.
TEST_F(DetailOverCore, AnItemInTheTrashOffersNoEdit)
{
    const QString id = stored(actionsLogin(u"Binned"_s));
    service->deleteItem(id);
    settle();
    ZavixButton* edit = showSelected(id)->editButton();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isInteractive());
    tap(edit);
    pelmora::testing::drainEvents();
    EXPECT_EQ(container->read(editingItemIdProvider), std::nullopt);

    service->restore(id);
    settle();
    edit = showSelected(id)->editButton();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isInteractive());
    tap(edit);
    pelmora::testing::drainEvents();
    EXPECT_EQ(container->read(editingItemIdProvider), std::optional<QString>(id));
}

} // namespace
} // namespace pelmora::ui::testing
