// Failures on purpose: a plan makes exactly the call it names fail, counts
// every call, and costs nothing once disarmed.
#include "host/fault_injection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_test_support.h"

namespace veldra::testing {
namespace {

namespace faults = hostlib::faults;

// Runs real host services under a fault plan and compares their results with what the plan names.
// Use hands the plan to the host through Configure, and the calls that follow are counted against
// it. The plan belongs to the host and not to the fixture, so TearDown configures the host again
// after each test. The files go into the scratch folder, which is current while the fixture lives.
// The last test passes its plans straight to Arm.
class FaultPlan : public ::testing::Test {
 protected:
  void Use(const std::string& plan) {
    hostlib::HostOptions options = QuietOptions();
    options.faults = plan;
    hostlib::Configure(options);
  }
  void TearDown() override { hostlib::Configure(QuietOptions()); }
  // Whether each of `calls` opens of a new file succeeded.
  std::vector<bool> Opens(int calls) {
    std::vector<bool> opened;
    for (int i = 0; i < calls; ++i) {
      host::HostFile* file = HOST_SERVICE(OpenFile)("out.txt", "wt", 64, 0, -1);
      opened.push_back(file != nullptr);
      // A refused open leaves nothing to close, so it adds no close to the count.
      if (file != nullptr) HOST_SERVICE(CloseFile)(file);
    }
    return opened;
  }
  ScratchFolder folder_;
};

TEST_F(FaultPlan, TheNamedCallFailsOnceOrFromThereOn) {
  struct Case {
    std::string plan;
    std::vector<bool> opened;
  };
  // Each kind of call has its own count: in "close:1,open:4" the closes in between do not bring
  // the fourth open nearer, and the failed first close does not disturb the opens.
  for (const Case& c : {Case{"", {true, true, true, true}}, Case{"count", {true, true, true, true}},
                        Case{"open:2", {true, false, true, true}}, Case{"open:3+", {true, true, false, false}},
                        Case{"close:1,open:4", {true, true, true, false}}}) {
    // Configuring must start the count again, or "open:2" would already be past after the eight
    // opens of the first two cases.
    Use(c.plan);
    EXPECT_EQ(Opens(4), c.opened) << c.plan;
  }
}

TEST_F(FaultPlan, CountsEveryCallByKind) {
  Use("count");
  Opens(3);
  void* block = HOST_SERVICE(Allocate)(16);
  HOST_SERVICE(Release)(block);
  const auto counts = faults::Counts();
  EXPECT_EQ(counts[static_cast<std::size_t>(faults::Operation::kOpen)], 3);
  EXPECT_EQ(counts[static_cast<std::size_t>(faults::Operation::kClose)], 3);
  // Three opens came before, yet the count is 1: only the Allocate call itself counts here.
  EXPECT_EQ(counts[static_cast<std::size_t>(faults::Operation::kAllocate)], 1);
}

TEST_F(FaultPlan, AWritePastTheByteLimitPutsDownWhatFitsAndFails) {
  Use("bytes:5");
  host::HostFile* file = HOST_SERVICE(OpenFile)("out.txt", "wb", 64, 0, -1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(HOST_SERVICE(WriteFormatted)(file, "%s", "abc"), 3);
  // "abc" has used 3 of the 5 bytes, so "de" still goes into the file, but the call returns -1 and
  // not 2. The limit stays used up, so the single "h" fails as well.
  EXPECT_EQ(HOST_SERVICE(WriteFormatted)(file, "%s", "defg"), -1);
  EXPECT_EQ(HOST_SERVICE(WriteFormatted)(file, "%s", "h"), -1);
  HOST_SERVICE(CloseFile)(file);
  EXPECT_EQ(ReadBytes(folder_.path() / "out.txt"), "abcde");
}

TEST_F(FaultPlan, FailedMemoryAndAFailedCloseAreReported) {
  Use("allocate:1,resize:1,close:1");
  EXPECT_EQ(HOST_SERVICE(Allocate)(16), nullptr);
  EXPECT_EQ(HOST_SERVICE(Resize)(nullptr, 16), nullptr);
  host::HostFile* file = HOST_SERVICE(OpenFile)("out.txt", "wt", 64, 0, -1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(HOST_SERVICE(CloseFile)(file), -1);
  // Neither the two refused requests nor the failed close may leave a block counted as held.
  EXPECT_EQ(hostlib::OutstandingBlocks(), 0);
}

TEST_F(FaultPlan, PlansThatAreNoPlansArmNothing) {
  // Calls are numbered from one, so "open:0" names none, and the "+" that an open takes is refused
  // after a byte limit.
  for (const char* plan :
       {"open", "open:0", "open:x", "bytes:3+", "nothing:1", ":1", "raise:line:access", "raise:line:access:0",
        "raise:disk:access:1", "raise:line:nothing:1", "raise:line:-guarded:1", "raise:memory:stack-guarded:1+"}) {
    EXPECT_FALSE(faults::Arm(plan)) << plan;
    EXPECT_FALSE(faults::detail::g_armed) << plan;
  }
  EXPECT_TRUE(faults::Arm("kill:7,open:1+"));
  EXPECT_TRUE(faults::Arm("raise:date:runtime-guarded:2,open:1"));
  // An empty plan is valid and disarms the one armed just before, whereas the refused plans above
  // return false.
  EXPECT_TRUE(faults::Arm(""));
  EXPECT_FALSE(faults::detail::g_armed);
}

}  // namespace
}  // namespace veldra::testing
