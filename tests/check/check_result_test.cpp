#include "check/check_result.h"

#include <gtest/gtest.h>

namespace check {
namespace {

TEST(CheckResult, TheCopysTimeIsTheReadsSpreadOverItsWorkersInOrder) {
  auto tables = [](std::initializer_list<double> seconds) {
    std::vector<TableRead> out;
    for (double s : seconds) {
      TableRead t;
      t.seconds = s;
      out.push_back(t);
    }
    return out;
  };
  EXPECT_DOUBLE_EQ(SpreadSeconds(tables({5, 3, 3, 1}), 1), 12);
  // 5 on the first worker; 3 and 3 on the second; 1 on the first, free at 5.
  EXPECT_DOUBLE_EQ(SpreadSeconds(tables({5, 3, 3, 1}), 2), 6);
  EXPECT_DOUBLE_EQ(SpreadSeconds(tables({5, 3, 3, 1}), 7), 5);
  EXPECT_DOUBLE_EQ(SpreadSeconds({}, 7), 0);
}

TEST(CheckResult, AFindingCountsEveryOccurrenceAndKeepsTheFirstExample) {
  CheckResult r;
  r.Note(FindingKind::kLeftOut, "T", "C", "left out", true, "", 0);
  EXPECT_FALSE(r.Findings().empty());
  r.Note(FindingKind::kLeftOut, "T", "C", "left out", true, "'a' (row 2)");
  r.Note(FindingKind::kLeftOut, "T", "C", "left out", true, "'b' (row 3)");
  r.Note(FindingKind::kNoStatistics, "T", "", "no statistics", false, "");
  ASSERT_EQ(r.Findings().size(), 2u);
  EXPECT_EQ(r.Findings()[0].count, 2);
  EXPECT_EQ(r.Findings()[0].example, "'a' (row 2)");
  EXPECT_TRUE(r.WouldLoseOrChange());

  CheckResult harmless;
  harmless.Note(FindingKind::kNoStatistics, "T", "", "no statistics", false, "");
  EXPECT_FALSE(harmless.WouldLoseOrChange());
  EXPECT_NE(ReportText(harmless).find("A run would lose or change nothing (exit status 0)."), std::string::npos);
}

}  // namespace
}  // namespace check
