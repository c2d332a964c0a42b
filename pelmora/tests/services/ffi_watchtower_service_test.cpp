/*
 * Converts one hand-built report with watchtowerReportFromDto and checks the counts, findings and
 * scan time that come out. The input mixes known codes with ones the app has no name for, so both
 * paths run in one pass. An unknown kind becomes unknown and an unknown severity becomes info,
 * while the finding itself is kept in its place.
 */
#include "pelmora/services/ffi_watchtower_service.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

TEST(WatchtowerReportFromDtoTest, CountsFindingsAndSeveritiesAreReadAsTheAppNamesThem)
{
    wire::WatchtowerReportDto dto;
    dto.scannedAt = 1'700'000'000'123;
    dto.score = 64;
    // Three against the four findings below, so the expected 3 can only be this field carried
    // over, not the length of the list.
    dto.issueCount = 3;
    dto.counts = {{"weak_password", 2}, {"brand_new_kind", 5}, {"pwned_password", 1}, {"another_new_kind", 7}};
    dto.findings = {
        {"i1", "weak_password", "warning", "Weak password", std::string("8 characters")},
        {"i2", "pwned_password", "critical", "Breached", std::nullopt},
        {"i3", "from_the_future", "Critical", "Odd", std::nullopt},
        {"i4", "old_password", "", "Old", std::nullopt},
    };
    const WatchtowerReport r = watchtowerReportFromDto(dto);

    EXPECT_EQ(r.scannedAt.toMSecsSinceEpoch(), dto.scannedAt);
    EXPECT_EQ(r.scannedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(r.score, 64);
    EXPECT_EQ(r.issueCount, 3);
    // Unrecognised codes share one entry: the last one's count.
    EXPECT_EQ(r.counts.size(), 3);
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::weakPassword), 2);
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::unknown), 7);
    // No entry in counts has this kind, so it reads as 0.
    EXPECT_EQ(r.countOf(WatchtowerFindingKind::missingTotp), 0);

    struct Expected {
        WatchtowerFindingKind kind;
        WatchtowerSeverity severity;
    };
    const std::vector<Expected> expected = {
        {WatchtowerFindingKind::weakPassword, WatchtowerSeverity::warning},
        {WatchtowerFindingKind::pwnedPassword, WatchtowerSeverity::critical},
        {WatchtowerFindingKind::unknown, WatchtowerSeverity::info}, // "Critical" is not "critical"
        {WatchtowerFindingKind::oldPassword, WatchtowerSeverity::info},
    };
    // Stops the test on a mismatch, because the loop below indexes findings by position.
    ASSERT_EQ(r.findings.size(), 4);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& f = r.findings[static_cast<qsizetype>(i)];
        EXPECT_EQ(f.itemId, QString::fromStdString(dto.findings[i].itemId));
        EXPECT_EQ(f.kind, expected[i].kind) << i;
        EXPECT_EQ(f.severity, expected[i].severity) << i;
    }
    EXPECT_EQ(r.findings[0].detail, u"8 characters"_s);
    EXPECT_EQ(r.findings[1].detail, std::nullopt);
}
