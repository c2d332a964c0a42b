/*
 * Checks three rules for the item editor with small tables of cases: which gap a dragged
 * custom-field row drops into, whether that drop moves the row, and which vault the save-to row
 * shows. The first two share one numbering, in which gap g lies just before row g and the last gap
 * equals the row count.
 */
#include "vault_ui/vault/edit/item_edit_state.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

TEST(ItemEditRulesTest, DraggedRowDropsBeforeTheFirstRowWhoseMiddleIsBelowThePointer)
{
    // Three rows whose middles are at 20, 80 and 140.
    const QList<int> middles{20, 80, 140};
    struct Case {
        int y;
        int gap;
    };
    const Case cases[] = {
        {-50, 0}, {0, 0},   {19, 0},  {20, 1}, // on a middle: below it
        {50, 1},  {79, 1},  {80, 2},  {139, 2},
        {140, 3}, {500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // The gap is the number of middles at or above y. For y = 79 only 20 counts, giving 1; at
        // y = 80 both 20 and 80 count, giving 2.
        EXPECT_EQ(customFieldDropGap(c.y, middles, 3), c.gap);
    }
    // No rows laid out: the end given.
    EXPECT_EQ(customFieldDropGap(10, {}, 0), 0);
}

TEST(ItemEditRulesTest, ADropNextToTheDraggedRowLeavesItInPlace)
{
    struct Case {
        int from;
        int gap;
        bool moves;
    };
    // Gaps from and from + 1 both border the dragged row itself, so row 2 stays put for gaps 2 and
    // 3 and moves for gaps 1 and 0.
    const Case cases[] = {
        {0, 0, false}, {0, 1, false}, {0, 2, true}, {0, 3, true},
        {2, 2, false}, {2, 3, false}, {2, 1, true}, {2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> gap " << c.gap);
        EXPECT_EQ(dropMovesRow(c.from, c.gap), c.moves);
    }
}

TEST(ItemEditRulesTest, SaveToRowShowsTheChosenThenTheCurrentThenTheFirstVault)
{
    const QList<std::pair<QString, QString>> vaults{
        {u"v1"_s, u"Personal"_s},
        {u"v2"_s, u"Work"_s},
        {u"v3"_s, u"Family"_s},
    };
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        std::optional<QString> current;
        QString id;
        QString vaultName;
    };
    // A chosen id that is missing from the list falls straight through to the first vault; the
    // current one is not tried, even when it is still listed.
    const Case cases[] = {
        {"chosen wins over current", u"v3"_s, u"v2"_s, "v3", "Family"},
        {"current without a choice", std::nullopt, u"v2"_s, "v2", "Work"},
        {"first when nothing is known", std::nullopt, std::nullopt, "v1", "Personal"},
        // A vault that has gone from the list is not shown: the first is.
        {"chosen vault gone", u"gone"_s, u"v2"_s, "v1", "Personal"},
        {"current vault gone", std::nullopt, u"gone"_s, "v1", "Personal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownVault shown = shownVault(vaults, c.chosen, c.current);
        EXPECT_EQ(shown.id, c.id);
        EXPECT_EQ(shown.name, c.vaultName);
    }
}

} // namespace
} // namespace pelmora::ui
