// The frame services: the menu command, the argument vector, the mode word
// and the automatic-run bracket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

// Checks what the host offers a module around its real work: a registered menu command, the
// argument vector, an interface number, a word of mode bits, the automatic-run bracket and memory
// blocks. There is no fixture, so each test first configures the host, whose state is global.
// Calls without a useful result are checked through the list of frame events. This function only
// gives the descriptor something to point to.
int VELDRA_STDCALL Command() { return 0; }

TEST(Frame, KeepsTheRegisteredCommandUntilItIsUnregistered) {
  hostlib::Configure(QuietOptions());
  static char title[] = "Eksport do KDW Korvalen";
  // Static, because the host keeps the pointer and not a copy: RegisteredCommand must return this
  // very address.
  static host::CommandDescriptor descriptor{0x42D30000, title, 32522, &Command, 0, 1};
  EXPECT_EQ(hostlib::RegisteredCommand(), nullptr);
  EXPECT_EQ(HOST_SERVICE(RegisterCommand)(&descriptor), 0);
  EXPECT_EQ(hostlib::RegisteredCommand(), &descriptor);
  // A number other than the registered 32522 leaves the command in place, but the call is still
  // recorded as an event.
  HOST_SERVICE(UnregisterCommand)(1);
  EXPECT_EQ(hostlib::RegisteredCommand(), &descriptor);
  HOST_SERVICE(UnregisterCommand)(32522);
  EXPECT_EQ(hostlib::RegisteredCommand(), nullptr);
  EXPECT_EQ(hostlib::FrameEvents(), (std::vector<std::string>{"register 32522", "unregister 1", "unregister 32522"}));
}

TEST(Frame, HandsOutTheArgumentVector) {
  hostlib::HostOptions options = QuietOptions();
  options.arguments = {"-x", "-wh=exp_korvalen"};
  hostlib::Configure(options);
  // Both services return the address of the value, hence the extra dereference. The vector ends
  // with a null pointer after the last argument, as argv does.
  const int count = *HOST_SERVICE(ArgumentCount)();
  char** vector = *HOST_SERVICE(ArgumentVector)();
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(vector[0], "-x");
  EXPECT_STREQ(vector[1], "-wh=exp_korvalen");
  EXPECT_EQ(vector[2], nullptr);
  hostlib::Configure(QuietOptions());
  // The arguments from before must not survive a new configuration.
  EXPECT_EQ(*HOST_SERVICE(ArgumentCount)(), 0);
}

TEST(Frame, InterfaceNumberComesFromTheOptions) {
  hostlib::Configure(QuietOptions());
  EXPECT_EQ(HOST_SERVICE(InterfaceNumber)(), 112);
  hostlib::HostOptions options = QuietOptions();
  options.interfaceNumber = 111;
  hostlib::Configure(options);
  EXPECT_EQ(HOST_SERVICE(InterfaceNumber)(), 111);
}

TEST(Frame, SetsAndClearsModeBitsAndRecordsTheAutomaticRun) {
  hostlib::Configure(QuietOptions());
  EXPECT_EQ(HOST_SERVICE(ModeWord)(), 0u);
  // A second argument of 1 sets the bits and 0 clears them, leaving the others alone: 0x8000 and
  // 0x0003 make 0x8003, and clearing 0x8000 leaves 0x0003. The event list writes the bits without
  // leading zeros, as 0x3.
  HOST_SERVICE(SetModeBits)(0x8000, 1);
  HOST_SERVICE(SetModeBits)(0x0003, 1);
  EXPECT_EQ(HOST_SERVICE(ModeWord)(), 0x8003u);
  HOST_SERVICE(SetModeBits)(0x8000, 0);
  EXPECT_EQ(HOST_SERVICE(ModeWord)(), 0x0003u);
  HOST_SERVICE(BeginAutoRun)(1);
  HOST_SERVICE(EndAutoRun)(1);
  EXPECT_EQ(hostlib::FrameEvents(),
            (std::vector<std::string>{"mode-bits 0x8000 1", "mode-bits 0x3 1", "mode-bits 0x8000 0", "begin-auto-run 1",
                                      "end-auto-run 1"}));
}

TEST(Memory, BlocksCanBeResizedAndReleased) {
  hostlib::Configure(QuietOptions());
  char* block = static_cast<char*>(HOST_SERVICE(Allocate)(16));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcdef", 16);
  // The block may move when it grows, so the old pointer must be replaced by the result. The 16
  // bytes have no terminator and are therefore compared with memcmp.
  block = static_cast<char*>(HOST_SERVICE(Resize)(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
  EXPECT_EQ(HOST_SERVICE(Release)(block), 0);
  // Resizing null allocates a new block, which has to be released like any other.
  void* fresh = HOST_SERVICE(Resize)(nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  HOST_SERVICE(Release)(fresh);
}

}  // namespace
}  // namespace veldra::testing
