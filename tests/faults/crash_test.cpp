// Crash: a thirty-day catch-up with FTP, killed with SIGKILL at many moments
// (spread evenly over every file, memory and FTP operation of a clean run);
// after each kill a normal run completes, and then the server holds every
// day, each file byte for byte as an undisturbed run sent it, the settings
// are whole and nothing half-made is left on the server or in the shop.
//
// The kill points are dealt out to a few test cases, each with its own shop
// folder and server, so that they run side by side.
#include <string>

#include "tests/faults/shop_runs.h"

namespace veldra::testing {
namespace {

// Under Wine (the Windows build) a spread of fewer moments.
constexpr long kKillPoints = ShopRuns::kUnderWine ? 5 : 30;
// Test cases; share s takes the kill points s, s + kShares, ...
constexpr long kShares = ShopRuns::kUnderWine ? 2 : 6;

class Crash : public ::testing::TestWithParam<long> {};

TEST_P(Crash, KilledAtAnyMomentACatchUpLosesNothing) {
  ShopRuns runs("veldra-crash");
  const ShopStart start{"ThirtyDays", "07.12.2023", true, false, "20231201\r\n"};
  runs.Prepare(start, {});
  const CommandRun clean = runs.Run("count");
  ASSERT_EQ(clean.status, 0) << clean.output;
  const Files expected = runs.OnServer();
  ASSERT_EQ(expected.size(), 31u);  // thirty days and the day asked for
  const long operations = ReadCounts(runs.Counts())["operations"];
  ASSERT_GT(operations, kKillPoints);

  long survived = 0;
  long points = 0;
  for (long i = GetParam(); i < kKillPoints; i += kShares, ++points) {
    // Spread over the run, the last some way before its end: the system
    // report tool runs on its own, so a run may make an operation or two
    // fewer than the counted one.
    const long at = 1 + i * (operations - 1) / kKillPoints;
    const std::string plan = "kill:" + std::to_string(at);
    runs.Prepare(start, {});
    const CommandRun killed = runs.Run(plan);
    EXPECT_EQ(killed.status, 128 + 9) << plan << ": not killed\n" << killed.output;
    ExpectNothingDamaged(runs, expected, {}, plan);
    const CommandRun after = runs.Run("");
    EXPECT_EQ(after.status, 0) << plan << ", then a normal run:\n" << after.output;
    ExpectDeliveredAsUndisturbed(runs, expected, true, plan + ", then a normal run");
    if (::testing::Test::HasFailure()) break;
    ++survived;
  }
  std::printf("kill points survived: %ld of %ld, over %ld operations\n", survived, points, operations);
}

INSTANTIATE_TEST_SUITE_P(Share, Crash, ::testing::Range(0L, kShares), [](const auto& info) {
  return std::to_string(info.param + 1) + "of" + std::to_string(kShares);
});

}  // namespace
}  // namespace veldra::testing
