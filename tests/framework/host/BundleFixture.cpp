/*
 * Loads the test bundle once, resolves its control functions by name and gives each test objects
 * made through the entry points. SetUp installs the test's script; NewHost and MakeObject then
 * build a host and an object attached to it, and record both. TearDown frees the recorded objects
 * while their hosts still exist, withdraws the script, and checks that no plug-in object is left,
 * which also catches objects a test made outside MakeObject.
 */
#include "BundleFixture.h"

#include <stdexcept>
#include <string>

namespace {

template <typename Proc>
Proc Need(PluginBundle& plugin, const char* name) {
  void* symbol = plugin.Symbol(name);
  if (symbol == nullptr) throw std::runtime_error(std::string("test bundle lacks ") + name);
  return reinterpret_cast<Proc>(symbol);
}

}  // namespace

// plugin is declared first in TestBundle and so is loaded before the lookups that use it; moving
// it below the pointers would break them.
TestBundle::TestBundle()
    : plugin(BuiltBundlePath("QelTestPlugin")),
      SetScript(Need<QelTestPluginSetScriptProc>(plugin, "QelTestPluginSetScript")),
      LiveObjects(Need<QelTestPluginLiveObjectsProc>(plugin, "QelTestPluginLiveObjects")),
      Inspect(Need<QelTestPluginInspectProc>(plugin, "QelTestPluginInspect")),
      ConvertError(Need<QelTestPluginConvertErrorProc>(plugin, "QelTestPluginConvertError")),
      Estimate(Need<QelTestPluginEstimateProc>(plugin, "QelTestPluginEstimate")),
      DropDataSource(Need<QelTestPluginDropDataSourceProc>(plugin, "QelTestPluginDropDataSource")),
      CanHandleMimeType(Need<QelTestPluginCanHandleProc>(plugin, "QelTestPluginCanHandleMimeType")),
      CanHandleFileExtension(Need<QelTestPluginCanHandleProc>(plugin, "QelTestPluginCanHandleFileExtension")) {}

TestBundle& Bundle() {
  static TestBundle sBundle;
  return sBundle;
}

void BundleTest::SetUp() { b.SetScript(&script); }

void BundleTest::TearDown() {
  for (QelPluginRef object : fObjects) b.plugin.FreeObject(object);
  fObjects.clear();
  b.SetScript(nullptr);
  EXPECT_EQ(b.LiveObjects(), 0) << "a test plug-in object was left behind";
}

// A deque keeps references to its elements valid when it grows at the end, so a test can hold
// several hosts; a vector would not.
TestHost& BundleTest::NewHost(std::vector<uint8_t> data) { return fHosts.emplace_back(std::move(data)); }

QelPluginRef BundleTest::MakeObject(TestHost& host) {
  QelPluginRef object = nullptr;
  OSErr result = b.plugin.MakeNewObject(b.plugin.bundle, TestHost::Calls(), QEL_FOURCC('c', 'o', 'd', '1'),
                                        QEL_FOURCC('c', 'o', 'd', '2'), "first", "second", &object);
  if (result != noErr || object == nullptr) {
    ADD_FAILURE() << "QelPluginMakeNewObject failed with " << result;
    return nullptr;
  }
  fObjects.push_back(object);
  host.Attach(object);
  return object;
}

void BundleTest::Free(QelPluginRef object) {
  // Taken off the list so that TearDown does not free it a second time.
  std::erase(fObjects, object);
  b.plugin.FreeObject(object);
}

QelTestInspection BundleTest::Inspect(QelPluginRef object) {
  QelTestInspection inspection = {};
  b.Inspect(object, &inspection);
  return inspection;
}

std::vector<uint8_t> CountingBytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}
