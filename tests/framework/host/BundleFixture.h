// The test bundle loaded as a host loads it, with its control functions, and a fixture that
// makes objects through the entry points with a TestHost attached and a script installed.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "PluginBundle.h"
#include "TestHost.h"
#include "TestPluginControl.h"

struct TestBundle {
  TestBundle();

  PluginBundle plugin;
  QelTestPluginSetScriptProc SetScript;
  QelTestPluginLiveObjectsProc LiveObjects;
  QelTestPluginInspectProc Inspect;
  QelTestPluginConvertErrorProc ConvertError;
  QelTestPluginEstimateProc Estimate;
  QelTestPluginDropDataSourceProc DropDataSource;
  QelTestPluginCanHandleProc CanHandleMimeType;
  QelTestPluginCanHandleProc CanHandleFileExtension;
};

// Loaded once per test program.
TestBundle& Bundle();

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A host over data and an object made through QelPluginMakeNewObject, attached to it.
  // Both live until the end of the test.
  TestHost& NewHost(std::vector<uint8_t> data = {});
  QelPluginRef MakeObject(TestHost& host);
  // Frees an object made by MakeObject before the end of the test.
  void Free(QelPluginRef object);
  QelTestInspection Inspect(QelPluginRef object);

  TestBundle& b = Bundle();
  QelTestScript script = {};

 private:
  std::deque<TestHost> fHosts;
  std::vector<QelPluginRef> fObjects;
};

// Bytes 0, 1, 2, ... 255, 0, 1, ... of the given length.
std::vector<uint8_t> CountingBytes(size_t length);
