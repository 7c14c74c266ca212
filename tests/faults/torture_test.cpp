// Torture: a night of the sample shop, and a three-day catch-up with FTP,
// run once for every N up to the number of calls of one kind (open, write,
// close, rename, delete, find, allocate, resize, FTP step) that a clean run
// makes, with the Nth call failing; and with the writes failing once N bytes
// have been written. Each run ends normally or stops as the host's fatal
// error stops it, never crashes or hangs, leaves no partial export file under
// a final name, loses no pending file and keeps the settings; a clean run
// afterwards delivers every day as an undisturbed run does. When the host has
// no memory for a TOW line's work blocks, the line writer says so and the
// day, which would lack that line, is not exported until a later run.
#include <string>
#include <tuple>
#include <vector>

#include "tests/faults/shop_runs.h"

namespace veldra::testing {
namespace {

const ShopStart kStarts[] = {
    // The bundled sample shop's night: yesterday alone, no server to send to.
    {"SampleShop", std::nullopt, false, false, ""},
    // Three days to catch up, a file left by an earlier night, a day the
    // chain asked for again, and the server.
    {"CatchUpWithFtp", "03.01.2024", true, true, "20240101\r\n"},
};

const char* const kKinds[] = {"open", "write",    "close",  "rename", "delete",
                              "find", "allocate", "resize", "ftp",    "bytes"};

// At most this many byte limits are tried, spread over the bytes written.
constexpr long kByteLimits = ShopRuns::kUnderWine ? 4 : 40;
// Under Wine, at most this many calls of each kind fail, spread over the
// calls of a clean run, the first and the last among them.
constexpr long kWineSpread = 4;

class Torture : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The file an earlier night left unsent.
Files PendingFile(ShopRuns& runs) {
  runs.Prepare({"earlier", std::nullopt, false, false, ""}, {});
  const CommandRun earlier = runs.Run("", "2024-01-03 21:30:00");
  EXPECT_EQ(earlier.status, 0) << earlier.output;
  const Files files = runs.Local();
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.count(kPendingDay), 1u);
  return files;
}

TEST_P(Torture, EveryCallFailingInTurn) {
  const ShopStart& start = kStarts[std::get<0>(GetParam())];
  const std::string kind = kKinds[std::get<1>(GetParam())];
  ShopRuns runs("veldra-torture");
  const Files pending = PendingFile(runs);

  runs.Prepare(start, pending);
  const CommandRun clean = runs.Run("count");
  ASSERT_EQ(clean.status, 0) << clean.output;
  const Files expected = start.withServer ? runs.OnServer() : runs.Local();
  ASSERT_FALSE(expected.empty());
  const long calls = ReadCounts(runs.Counts())[kind];

  std::vector<long> limits;
  if (kind == "bytes") {
    for (long i = 0; i < kByteLimits && calls > 0; ++i) limits.push_back(1 + i * (calls - 1) / (kByteLimits - 1));
    limits.push_back(calls);
  } else if (ShopRuns::kUnderWine && calls > kWineSpread) {
    for (long i = 0; i < kWineSpread; ++i) limits.push_back(1 + i * (calls - 1) / (kWineSpread - 1));
  } else {
    for (long n = 1; n <= calls; ++n) limits.push_back(n);
  }
  int failing = 0;
  for (const long n : limits) {
    const std::string plan = kind + ":" + std::to_string(n);
    runs.Prepare(start, pending);
    const Files pendingBefore = runs.Local();
    const CommandRun faulty = runs.Run(plan);
    EXPECT_TRUE(faulty.status == 0 || faulty.status == 4) << plan << ": status " << faulty.status << "\n"
                                                          << faulty.output;
    ExpectNothingDamaged(runs, expected, pendingBefore, plan);
    const CommandRun after = runs.Run("");
    EXPECT_EQ(after.status, 0) << plan << ", then a clean run:\n" << after.output;
    ExpectDeliveredAsUndisturbed(runs, expected, start.withServer, plan + ", then a clean run");
    if (::testing::Test::HasFailure() && ++failing >= 5) break;  // the first few cases tell the story
  }
  RecordProperty("calls", static_cast<int>(limits.size()));
  std::printf("%s %s: %zu runs with a fault\n", start.name, kind.c_str(), limits.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, Torture,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kStarts))),
                                            ::testing::Range(0, static_cast<int>(std::size(kKinds)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::string(kStarts[std::get<0>(info.param)].name) + "_" +
                                  kKinds[std::get<1>(info.param)];
                         });

}  // namespace
}  // namespace veldra::testing
