// The host callback table: which records are accepted, and that the C wrappers reach the
// installed entries with their arguments unchanged.
#include <gtest/gtest.h>

#include <qel/QelDecoderServices.h>

#include "RectOps.h"
#include "StubPlugin.h"
#include "TestHost.h"
#include "host/HostCalls.h"

namespace {

// Installs the test host's callback table and calls the C wrappers through it, checking that
// arguments and results arrive unchanged. SetupPluginHostCalls must accept a table first, and a
// host has to be attached to the plugin object so that the callbacks can find it. The second test
// checks that an incomplete table is turned down without disturbing the installed one.
TEST(FrameworkHostCalls, AcceptedRecordServesEveryWrapper) {
  ASSERT_EQ(SetupPluginHostCalls(TestHost::Calls()), 1);
  StubPlugin plugin;
  TestHost host({1, 2, 3});
  host.Attach(&plugin);
  host.estimate = 1234;

  const Rect rect = {1, 2, 3, 4};
  CallPluginHostGotRect(&plugin, &rect);
  CallPluginHostRenderingDone(&plugin, -1208);
  CallPluginHostDecodedChunk(&plugin, 1, 2);
  SInt32 bytes = 0;
  CallPluginHostGetEstimatedObjectBytes(&plugin, &bytes);
  char buffer[3] = {};
  SInt32 count = 2, size = 0;
  unsigned char complete = 0;
  // Asks for 2 bytes from offset 1 of the 3 available. The host supplies 2 and 3, gives the total
  // size as 3 and marks the data as complete.
  EXPECT_EQ(CallPluginHostGetData(&plugin, buffer, 1, &count, &size, &complete), noErr);

  EXPECT_EQ(host.gotRects, std::vector<Rect>{rect});
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{-1208});
  EXPECT_EQ(host.decodedChunkCalls, 1);
  EXPECT_EQ(bytes, 1234);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(complete, 1);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[1], 3);
  // The object's own reports go through the same table.
  plugin.CallHostGotRect(rect);
  EXPECT_EQ(host.gotRects.size(), 2u);
  EXPECT_EQ(plugin.CallHostGetEstimatedDataSize(), 1234);
}

TEST(FrameworkHostCalls, RecordWithANullEntryIsRefusedAndTheTableKept) {
  // A good table goes in first, so there is something to keep when the next two are refused.
  ASSERT_EQ(SetupPluginHostCalls(TestHost::Calls()), 1);
  EXPECT_EQ(SetupPluginHostCalls(nullptr), 0);
  // Works on a copy, so the table shared with other tests stays whole.
  PluginHostCalls broken = *TestHost::Calls();
  broken.getEstimatedObjectBytes = nullptr;
  EXPECT_EQ(SetupPluginHostCalls(&broken), 0);
  // Checks the entry that was null in the refused table and one that was valid there, so a partial
  // copy would be noticed too.
  EXPECT_EQ(gHostCalls.getEstimatedObjectBytes, TestHost::Calls()->getEstimatedObjectBytes);
  EXPECT_EQ(gHostCalls.getData, TestHost::Calls()->getData);
}

}  // namespace
